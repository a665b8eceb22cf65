// A vehicle data set from which a whole car can be built, for the tests that run a vehicle: the
// default data set with a tire file named on each wheel of its two axles, and that tire file (a
// "Dummy" tire). Shared by the test folders that build vehicles.
#pragma once

#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "tests/common/CarSusp_TestUtil.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/pt/frame/PowerTrain.h"
#include "vehicle/steer/Steering.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/tire/Tire.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// Registers the model kinds the test vehicle names (tire, suspension, steering, brake, power
// train), as the program's start does; after Model_Init, and again after a clean-up of the registry.
inline void registerTestVehicleKinds()
{
    Tire_Register_Dummy();
    Susp_KnC_Register();
    Susp_FrcEl_Register();
    Steering_Register_Dummy();
    Steering_Register_GenAngle();
    Brake_Register_Dummy();
    PowerTrain_Register_Dummy();
}

// Name of the tire file the test vehicle names ("Tire.0" .. "Tire.3"), below <data>/Tire.
inline const char *const TestTireName = "TestTire";

inline std::string testTireText()
{
    return "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-Tire-Dummy 1\n";
}

// The default data set of vhclClass into inf, with the test tire on FL, FR, RL and RR.
inline void setTestVehicle(tInfo *inf, int vhclClass)
{
    car_Param_SetDummy(inf, vhclClass);
    InfoSetStr(inf, Car_BuiltInKey, "0"); // a data set of its own, as if read from a file
    for (int i = 0; i < 4; i++)
        InfoSetStr(inf, ("Tire." + std::to_string(i)).c_str(), TestTireName);
}

// Writes the test vehicle as <dataDir>/Vehicle/<name> and its tire as <dataDir>/Tire/TestTire;
// false when a file could not be written.
inline bool writeTestVehicle(const std::filesystem::path &dataDir, const char *name, int vhclClass)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(dataDir / "Vehicle", ec);
    fs::create_directories(dataDir / "Tire", ec);
    tInfo *inf = InfoNew();
    setTestVehicle(inf, vhclClass);
    int len = 0;
    char *text = InfoWriteMem(inf, &len);
    InfoDelete(inf);
    if (text == nullptr) return false;
    std::ofstream(dataDir / "Vehicle" / name, std::ios::binary).write(text, len);
    free(text);
    std::ofstream(dataDir / "Tire" / TestTireName, std::ios::binary) << testTireText();
    return fs::exists(dataDir / "Vehicle" / name) && fs::exists(dataDir / "Tire" / TestTireName);
}

// A temporary project directory holding the test tire, made the core's project and data
// directory for the scope of the object; both and the directory are given back at its end.
class TestTireProject {
  public:
    TestTireProject()
    {
        std::string tmpl = "/tmp/vtx-tire-XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr) return;
        Dir = tmpl;
        std::filesystem::create_directories(Dir / "Data" / "Tire");
        std::ofstream(Dir / "Data" / "Tire" / TestTireName, std::ios::binary) << testTireText();
        SavedProject = SimCore.ProjectDir;
        SavedData = SimCore.DataDir;
        Project = Dir.string();
        SimCore.ProjectDir = Project.data();
        SimCore.DataDir = const_cast<char *>("Data");
    }
    ~TestTireProject()
    {
        if (Dir.empty()) return;
        SimCore.ProjectDir = SavedProject;
        SimCore.DataDir = SavedData;
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
    TestTireProject(const TestTireProject &) = delete;
    TestTireProject &operator=(const TestTireProject &) = delete;

    std::filesystem::path Dir; // the project directory; empty when it could not be made

  private:
    std::string Project;
    char *SavedProject = nullptr, *SavedData = nullptr;
};
