// A temporary project for the model check's tests: the core's directories and parameter
// handles of a check set up as the core sets them, the model-check directory composed from its
// "OutputDir", everything given back and removed in TearDown.
#pragma once

#include "core/rt/EnvUtils.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/ModelCheck.h"

#include "tests/vehicle/Vehicle_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

class ModelCheckFixture : public VehicleFixture {
  protected:
    void SetUp() override
    {
        VehicleFixture::SetUp();
        Base = std::filesystem::temp_directory_path() /
               ("vtx_mcheck_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(Base);
        Project = Base / "project";
        std::filesystem::create_directories(Project);
        Saved = SimCore;
        SimCore.ProjectDir = dup(Project.string());
        SimCore.OutputDir = dup("SimOutput");
        SimCore.SubProject = dup("host");
        SimCore.ModelCheckDir = nullptr;
        SimCore.SimParam = InfoNew();
        SimCore.ModelCheckInf = InfoNew();
        SimCore.TestRunInf = InfoNew();
        SimCore.ConfigInf = nullptr;
        setOutputDir("ModelCheck");
    }

    void TearDown() override
    {
        ModelCheck_Cleanup();
        for (char *p :
             {SimCore.ProjectDir, SimCore.OutputDir, SimCore.SubProject, SimCore.ModelCheckDir})
            free(p);
        InfoDelete(SimCore.SimParam);
        InfoDelete(SimCore.ModelCheckInf);
        InfoDelete(SimCore.TestRunInf);
        SimCore = Saved;
        std::error_code ec;
        std::filesystem::remove_all(Base, ec);
        VehicleFixture::TearDown();
    }

    static char *dup(const std::string &s) { return strdup(s.c_str()); }

    // The model-check directory as the core composes it from the "OutputDir" of the
    // model-check parameter file.
    void setOutputDir(const char *value)
    {
        free(SimCore.ModelCheckDir);
        SimCore.ModelCheckDir =
            dup(PathJoin(4, SimCore.ProjectDir, SimCore.OutputDir, SimCore.SubProject, value));
    }

    std::filesystem::path mcDir() const { return SimCore.ModelCheckDir; }

    static std::string slurp(const std::filesystem::path &p)
    {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    bool reportedPart(const std::string &part) const
    {
        return std::any_of(Reports.begin(), Reports.end(),
                           [&](const std::string &r) { return r.find(part) != std::string::npos; });
    }

    std::filesystem::path Base, Project;
    tSimCore Saved{};
};
