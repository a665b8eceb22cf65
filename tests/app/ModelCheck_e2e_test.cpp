// The model check as a new user starts it: the program on SteerAndBrake with "-mc -mcafter" and
// on Truck6x4 with "-mc", in a fresh copy of the example project with the example's model-check
// file (result format erg): the design file holds both reports and every result file reads back
// as run results do; and on SteerAndBrake with "-mc" and the test rig's model-check file: every
// built-in variation's file and the rig's results.
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct McRun {
    int status = -1;
    std::string log;
    std::string report;           // ModelCheck.txt
    std::vector<fs::path> files;  // the result files
};

// mcFile: the model-check file of Data/Misc the simulation parameters select.
McRun runModelCheck(const char *prefix, const std::vector<std::string> &args,
                    const std::string &mcFile = "ModelCheck")
{
    McRun run;
    const fs::path dir = copyExampleProject(prefix);
    if (dir.empty()) return run;
    const fs::path project = dir / "Project";
    const bool selected =
        mcFile == "ModelCheck" ||
        replaceInProjectFile("Data/Config/SimParameters", "SimParam.DeltaT = 0.001",
                             "SimParam.DeltaT = 0.001\nModelCheck.FName = " + mcFile)(project);
    if (!selected || !replaceInProjectFile("Data/Misc/" + mcFile, "OutputDir = ModelCheck",
                                           "OutputDir = ModelCheck\nFormat = erg")(project)) {
        run.log = "the model-check file could not be prepared";
        fs::remove_all(dir);
        return run;
    }
    runVantorixIn(dir, project, args, 300000, &run.status);
    run.log = exampleRunLog(dir, project);
    const fs::path mc = project / "SimOutput" / "H" / "ModelCheck";
    run.report = slurpFile(mc / (mcFile == "ModelCheck" ? "ModelCheck.txt" : "SPMM_Results.txt"));
    run.files = resultFiles(mc);
    // Read them before the copy goes.
    for (const fs::path &f : run.files) {
        // A rigidly mounted engine has no mount to excite: its file holds a note only.
        if (f.stem() == "DriveUnitMount_rigid") continue;
        const ErgResult r = readErg(f);
        if (r["Time"].empty() && r.col.empty()) run.log += "\nunreadable: " + f.string();
        if (r.dataBytes == 0 || r.dataBytes % r.recordSize != 0) run.log += "\nno records: " + f.string();
    }
    fs::remove_all(dir);
    return run;
}

// The error lines of a log.
std::vector<std::string> errors(const std::string &log)
{
    std::vector<std::string> e;
    std::regex re("ERROR[^\n]*");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator(); ++it)
        e.push_back(it->str());
    return e;
}

} // namespace

TEST(ModelCheckRun, CarBeforeAndAfterTheEquilibriumWritesBothReportsAndEveryFile)
{
    const McRun run = runModelCheck("vtx_mc_car", {"-mc", "-mcafter", "SteerAndBrake"});
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
    EXPECT_TRUE(errors(run.log).empty()) << run.log;
    EXPECT_NE(run.report.find("# Vehicle Characteristics in Design Configuration"), std::string::npos);
    EXPECT_NE(run.report.find("# Vehicle Characteristics in Equilibrium Configuration"), std::string::npos);
    EXPECT_NE(run.report.find("Total mass               kg           1500.000"), std::string::npos);
    std::vector<std::string> names;
    for (const fs::path &f : run.files) names.push_back(f.stem().string());
    for (const char *want : {"SuspKnC_Parallel", "SuspKnC_AntiParallel", "SuspKnC_Steering",
                             "SuspKnC_Brake", "SuspKnC_Accel", "SuspKnC_Side",
                             "SuspForceEl_LengthForce_Parallel", "SuspForceEl_LengthForce_AntiParallel",
                             "SuspForceEl_VelForce", "Brake_FullActivation"})
        EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want << "\n" << run.log;
    EXPECT_EQ(run.log.find("unreadable"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("no records"), std::string::npos) << run.log;
}

TEST(ModelCheckRun, TruckReportsSumTheTwinTiresAndShowTheirColumns)
{
    const McRun run = runModelCheck("vtx_mc_truck", {"-mc", "Truck6x4"});
    // A test run of several maneuvers: the cycles that end the check-only start find the
    // default maneuver, so the run ends without an error.
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
    EXPECT_TRUE(errors(run.log).empty()) << run.log;
    EXPECT_NE(run.report.find("# Vehicle Characteristics in Equilibrium Configuration"), std::string::npos)
        << run.log;
    const size_t hdr = run.report.find("TwinRL");
    ASSERT_NE(hdr, std::string::npos) << run.report;
    const std::string line = run.report.substr(run.report.rfind('\n', hdr) + 1,
                                               run.report.find('\n', hdr) - run.report.rfind('\n', hdr) - 1);
    EXPECT_LT(line.find(" RL "), line.find("TwinRL ")) << line;
    EXPECT_LT(line.find("TwinRL "), line.find(" RR ")) << line;
    EXPECT_LT(line.find(" RR "), line.find("TwinRR ")) << line;
    // The rear axle's normal force in the equilibrium report: both wheels, each with its twin,
    // the sum of the four road forces of its wheel table.
    const size_t eq = run.report.find("# Vehicle Characteristics in Equilibrium Configuration");
    const size_t rear = run.report.find("Rear axle:", eq);
    const size_t nf = run.report.find("Normal force", rear);
    ASSERT_NE(nf, std::string::npos);
    std::istringstream nfl(run.report.substr(nf + 12, 120));
    std::string unit;
    double total = 0, left = 0, right = 0;
    nfl >> unit >> total >> left >> right;
    const size_t road = run.report.find("wheel road", eq);
    const size_t fz = run.report.find("Fz :", road);
    ASSERT_NE(fz, std::string::npos);
    std::istringstream fzl(run.report.substr(fz + 4, 400));
    std::vector<double> v;
    for (double x; v.size() < 6 && fzl >> x;) {
        v.push_back(x);
        fzl >> unit; // "N"
    }
    ASSERT_EQ(v.size(), 6u); // FL, FR, RL, TwinRL, RR, TwinRR
    EXPECT_NEAR(left, v[2] + v[3], 2e-3);
    EXPECT_NEAR(right, v[4] + v[5], 2e-3);
    EXPECT_NEAR(total, left + right, 2e-3);
    EXPECT_GT(v[3], 0.25 * left) << "the twin carries its share";
}

TEST(ModelCheckRun, TestRigWritesEveryVariationAndItsResults)
{
    // Every variation of the rig, a minute in the release build: the sanitizer build, about ten
    // times slower, leaves it to the release build (the rig's steps have tests of their own).
    if (ChildCpuFactor > 1) GTEST_SKIP() << "a long run, left to the release build";
    const McRun run = runModelCheck("vtx_mc_spmm", {"-mc", "SteerAndBrake"}, "ModelCheck_SPMM");
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
    EXPECT_TRUE(errors(run.log).empty()) << run.log;
    EXPECT_NE(run.report.find("Derived results:"), std::string::npos) << run.report;
    std::vector<std::string> names;
    for (const fs::path &f : run.files) names.push_back(f.stem().string());
    for (const char *want : {"SPMM_Vertical_00", "SPMM_Vertical_01", "SPMM_Roll_00", "SPMM_Steer_00",
                             "SPMM_LatComp_00", "SPMM_LatComp_01", "SPMM_LatComp_02", "SPMM_LatComp_03",
                             "SPMM_AlignComp_00", "SPMM_AlignComp_01", "SPMM_LongComp_00", "SPMM_LongComp_01"})
        EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want << "\n" << run.log;
    EXPECT_EQ(run.log.find("unreadable"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("no records"), std::string::npos) << run.log;
}
