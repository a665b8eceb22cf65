// The example FMU AeroDrag end to end, as a new user meets it: the build imports it into its
// Plugins, and the test run FMUAero coasts the car MidSizeCarAeroFMU on Straight from 80 km/h
// with its aerodynamics computed by the FMU: the drag 1/2 rho cdA v^2 from the first cycle on,
// equal to the built-in kind Coeff6x1 given the same coefficient, the FMU's inputs and outputs
// stored. Also the tool vtxfmu as a user runs it, the plug-in interface file's aerodynamics, and
// the start that fails when the FMU cannot be used.
#include "tests/app/DocumentedRun_TestUtil.h"
#include "tests/app/FMUAero_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const ExampleRun &fmuRun()
{
    static const ExampleRun run = runExampleEveryCycle("vtx-fmuaero", "FMUAero");
    return run;
}
// The same car on the built-in kind of the same coefficient, whose keys its data set holds, by the
// README's command.
const ExampleRun &builtInRun()
{
    static const ExampleRun run =
        runDocumented("vtx-fmuaero-builtin", "scripts/run.sh -kv Vehicle:Aero.Kind Coeff6x1 FMUAero");
    return run;
}

class FMUAeroTest : public CleanExampleRunFixture<fmuRun, 5000> {};

TEST_F(FMUAeroTest, TheFMUsDragActsOnTheCarAsTheBuiltInKindsOfTheSameCoefficient)
{
    ASSERT_NO_FATAL_FAILURE(expectAeroDragOfTheFMU(*res, "AeroDrag"));
    const std::vector<double> &out = col("FMU.AeroDrag.Out.Frc_1.x");
    // Along the air flow: the car's small lateral drift while it coasts (a flow angle below
    // 1 mrad) gives a side force of that share of the drag.
    const std::vector<double> &fy = col("FMU.AeroDrag.Out.Frc_1.y");
    for (size_t i = 0; i < fy.size(); ++i) ASSERT_LE(std::fabs(fy[i]), 1e-3 * std::fabs(out[i])) << i;
    for (const char *name : {"FMU.AeroDrag.Out.Frc_1.z", "FMU.AeroDrag.Out.Trq_1.y", "Car.Aero.Trq_1.y"})
        for (double v : col(name)) ASSERT_EQ(v, 0) << name;

    // The same coefficient in the built-in kind: the same force, cycle by cycle.
    ASSERT_NO_FATAL_FAILURE(expectTheSameDragAndSpeed(*res, builtInRun()));
}

// Runs vtxfmu with args in dir: its exit code and what it wrote.
struct ToolRun {
    int code = -1;
    std::string out;
};
ToolRun vtxfmu(const fs::path &dir, const std::vector<std::string> &args)
{
    std::string cmd = "cd '" + dir.string() + "' && '" VTXFMU_PATH "'";
    for (const std::string &a : args) cmd += " '" + a + "'";
    cmd += " 2>&1";
    ToolRun r;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) return r;
    char buf[512];
    while (fgets(buf, sizeof buf, p) != nullptr) r.out += buf;
    const int st = pclose(p);
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST(VtxFmuTool, ImportsForAClassAndTellsWhatIsLeftToLink)
{
    char tmpl[] = "/tmp/vtx-vtxfmu-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    fs::copy_file(VTX_EXAMPLE_FMU, dir / "AeroDrag.fmu");

    ToolRun r = vtxfmu(dir, {"import", "AeroDrag.fmu", "Aero"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, "vtxfmu: AeroDrag.fmu imported as Plugins/AeroDrag (FMI 2.0, model class Aero): 13 links "
                     "written\n");
    EXPECT_TRUE(fs::is_regular_file(dir / "Plugins" / "AeroDrag" / "binaries" / "linux64" / "AeroDrag.so"));
    EXPECT_TRUE(fs::is_regular_file(dir / "Plugins" / "AeroDrag.fmu"));

    // For the steering the FMU's names say nothing: its inputs are left for the user.
    r = vtxfmu(dir, {"import", "AeroDrag.fmu", "Steering", "-d", "steer"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("0 links written"), std::string::npos) << r.out;
    EXPECT_NE(
        r.out.find(
            "vtxfmu: note: no interface variable of Steering is named like the input 'tau_1': link "
            "it in Plugins/AeroDrag.pluginfo (FMUIn.tau_1.Link, .Rel)\n"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("warning"), std::string::npos)
        << "information, nothing to fix in the import: " << r.out;

    // Links given with the import (as the build gives GasLimit's): appended, and the inputs they
    // link are not left to the user.
    std::ofstream(dir / "tau.keys") << "FMUIn.tau_1.Link = Value\nFMUIn.tau_1.Rel = 0\n";
    r = vtxfmu(dir, {"import", "AeroDrag.fmu", "Steering", "-d", "steer2", "-k", "tau.keys"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.find("'tau_1'"), std::string::npos) << r.out;
    EXPECT_NE(
        r.out.find(
            "note: no interface variable of Steering is named like the input 'ApproachVel_1.x'"),
        std::string::npos)
        << r.out;
    EXPECT_NE(slurpFile(dir / "steer2" / "Plugins" / "AeroDrag.pluginfo")
                  .find("FMUIn.tau_1.Link = Value\n"),
              std::string::npos);
    EXPECT_EQ(vtxfmu(dir, {"import", "AeroDrag.fmu", "Steering", "-k", "none.keys"}).code, 2);

    // The driver side's classes and the air brake's are the tool's too.
    for (const char *c : {"Environment", "UserDriver", "VehicleControl", "VhclOperator", "SelectorCtrlMapping",
                          "AirBrakeSystem", "AirBrakeControl"}) {
        r = vtxfmu(dir, {"import", "AeroDrag.fmu", c, "-d", c});
        EXPECT_EQ(r.code, 0) << c << ": " << r.out;
        EXPECT_NE(r.out.find(std::string("(FMI 2.0, model class ") + c + "): 0 links written"), std::string::npos)
            << r.out;
    }

    r = vtxfmu(dir, {"import", "AeroDrag.fmu", "Nope"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "vtxfmu: error: 'Nope' is no model class\n");
    r = vtxfmu(dir, {"import", "Missing.fmu", "Aero"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "vtxfmu: error: Missing.fmu: Can't open the FMU archive\n");
    EXPECT_EQ(vtxfmu(dir, {"export", "AeroDrag.fmu", "Aero"}).code, 2);
    fs::remove_all(dir);
}

TEST(FMUInterfaceFile, ListsTheClassesVariablesForToolsThatPrepareFMUs)
{
    const fs::path dir = copyExampleProject("vtx-plugifs");
    ASSERT_FALSE(dir.empty());
    int status = -1;
    ASSERT_TRUE(runVantorixIn(dir, dir / "Project", {"-dump-plugifs", (dir / "dump").string()}, 60000, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << exampleRunLog(dir, dir / "Project");
    std::string text = slurpFile(dir / "dump" / "PlugInterfaces");
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    EXPECT_NE(text.find("Modelclass.Aero.FromVK:\n\tApproachVel_1.x \"m/s\"\n\tApproachVel_1.y \"m/s\"\n"
                        "\tApproachVel_1.z \"m/s\"\n\ttau_1 \"rad\"\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Modelclass.Aero.ToVK:\n\tFrc_1.x \"N\"\n"), std::string::npos);
    EXPECT_NE(text.find("Modelclass.Steering.FromVK:"), std::string::npos);
    EXPECT_NE(text.find("Modelclass.Tire.ToVK:"), std::string::npos);
    EXPECT_NE(text.find("Modelclass.UniversalMC.Param.0.Name = PowerTrain.UniversalMC.Param.Value.0"),
              std::string::npos);
    // The power train's classes 2 to 19, the brake's 49 to 53, the environment's and the driver
    // side's 45 to 48.
    for (const char *c : {"PTEngineCU", "PTEngine", "PTMotorCU", "PTMotor", "PTTransmCU", "PTClutch", "PTGearBox",
                          "PTDriveLine", "PTDriveLineXWD", "PowerTrain", "PowerTrainXWD", "PTControl",
                          "PTControlOSM", "PTGenCoupling", "PTBatteryCU", "PTInverter", "PTBattery",
                          "PTPowerSupply", "Brake", "HydBrakeSystem", "HydBrakeControl", "AirBrakeSystem",
                          "AirBrakeControl", "Environment", "UserDriver", "VehicleControl", "VhclOperator",
                          "SelectorCtrlMapping"}) {
        EXPECT_NE(text.find(std::string("Modelclass.") + c + ".FromVK:\n"), std::string::npos) << c;
        EXPECT_NE(text.find(std::string("Modelclass.") + c + ".ToVK:\n"), std::string::npos) << c;
    }
    EXPECT_NE(text.find("Modelclass.PTEngine.FromVK:\n\tCfgIF.FuelDensity \"kg/l\"\n"), std::string::npos);
    EXPECT_NE(text.find("Modelclass.Brake.ToVK:\n\tTrq_DriveSrc_trg.d0 \"Nm\"\n"), std::string::npos);
    EXPECT_NE(text.find("Modelclass.VehicleControl.ToVK:\n\tBrake \"\"\n\tBrakeLever \"\"\n"), std::string::npos);
    EXPECT_NE(text.find("Name = PowerTrain.PowerSupply.Batt.Bdy.0.mass"), std::string::npos)
        << "the battery body keys under the names read";
    fs::remove_all(dir);
}

// The plug-in interface file a run needs is its vehicle's class's (a car's "PlugInterfaces", a
// truck's "PlugInterfaces-RVL"; a car's run wrote the truck's, the application's class), and it is
// written only when neither the project nor the installation holds a current one (the installation
// the build made holds both, so a fresh project's first start writes none).
TEST(FMUInterfaceFile, IsTheVehiclesClassesAndWrittenOnlyWhenOutdated)
{
    const fs::path dir = copyExampleProject("vtx-plugifs-class");
    ASSERT_FALSE(dir.empty());
    const fs::path project = dir / "Project", plugins = project / "Plugins",
                   car = plugins / "PlugInterfaces", truck = plugins / "PlugInterfaces-RVL";
    fs::remove(car);
    fs::remove(truck);
    auto run = [&](const char *testRun) {
        int status = -1;
        const bool ended = runVantorixIn(dir, project, {"-tstop", "0.02", testRun},
                                         120000 * ChildCpuFactor, &status);
        EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << testRun << "\n"
            << exampleRunLog(dir, project);
    };
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);

    // No file anywhere (the copy is its own installation, without Plugins): the car's written.
    run("Empty");
    EXPECT_TRUE(fs::is_regular_file(car));
    EXPECT_FALSE(fs::exists(truck)) << "a car's run writes the car's file";
    // Current: not written again.
    fs::last_write_time(car, old);
    run("Empty");
    EXPECT_EQ(fs::last_write_time(car), old) << "written again while current";
    // The truck's run: its own file.
    run("Truck6x4");
    EXPECT_TRUE(fs::is_regular_file(truck));
    // Outdated (an older program's): written anew.
    std::ofstream(car, std::ios::trunc)
        << "#INFOFILE1.1 - Do not remove this line!\nFileVersion = 1\n";
    run("Empty");
    EXPECT_NE(slurpFile(car).find("FileVersion = 140000"), std::string::npos);
    // A fresh project beside an installation with current files (as the build's): none written.
    fs::create_directories(dir / "Plugins");
    fs::copy_file(car, dir / "Plugins" / "PlugInterfaces");
    fs::remove(car);
    run("Empty");
    EXPECT_FALSE(fs::exists(car)) << "the installation's file is current";
    fs::remove_all(dir);
}

// A start with the FMU's binary gone fails, naming it; a kind that is no FMU and no built-in
// kind fails as an unknown kind.
TEST(FMUAeroBadInput, TheStartFailsNamingWhatIsMissing)
{
    const ExampleRun noBinary = runExampleEveryCycle("vtx-fmuaero-nobin", "FMUAero", [](const fs::path &project) {
        return fs::remove(project / "Plugins" / "AeroDrag" / "binaries" / "linux64" / "AeroDrag.so");
    });
    EXPECT_FALSE(WIFEXITED(noBinary.status) && WEXITSTATUS(noBinary.status) == 0);
    EXPECT_NE(noBinary.log.find("FMU 'AeroDrag': Platform-specific binary '"), std::string::npos) << noBinary.log;
    EXPECT_NE(noBinary.log.find("/Plugins/AeroDrag/binaries/linux64/AeroDrag.so' missing, please (re-)import FMU"),
              std::string::npos);
    EXPECT_NE(noBinary.log.find("Aero: Unknown kind 'AeroDrag'"), std::string::npos) << noBinary.log;

    const ExampleRun unknown = runExampleEveryCycle(
        "vtx-fmuaero-kind", "FMUAero",
        replaceInProjectFile("Data/Vehicle/MidSizeCarAeroFMU", "Aero.Kind = AeroDrag\n", "Aero.Kind = AeroDrog\n"));
    EXPECT_FALSE(WIFEXITED(unknown.status) && WEXITSTATUS(unknown.status) == 0);
    EXPECT_NE(unknown.log.find("Aero: Unknown kind 'AeroDrog', version 0, key 'Aero.Kind', file"), std::string::npos)
        << unknown.log;
}

} // namespace
