// Roads that are not flat, for the tests of a whole car until the road library brings its own:
// the road's height and normal under each tire given by a contact-point model kind of the tire,
// registered by the test, and a temporary project whose tire files name that kind. Everything
// made here is given back at the end of the object's scope.
#pragma once

#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/tire/Tire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The road as a test describes it: a plane falling by Grade per metre along x through the origin
// of Fr0, plus a step of Height for x > StepX under the tires whose numbers are in StepTires
// (a kerb under one wheel).
struct tTestRoad {
    double Grade = 0;
    double StepX = 0, Height = 0;
    unsigned StepTires = 0; // bit i: tire i meets the step

    static tTestRoad &get()
    {
        static tTestRoad road;
        return road;
    }
};

// Contact-point model kind "TestRoad": one instance per tire, holding its tire number.
inline void *testRoadNew(tInfo *, int tireNo, int, int)
{
    static int No[32];
    if (tireNo < 0 || tireNo >= 32) return nullptr;
    No[tireNo] = tireNo;
    return &No[tireNo];
}
inline void testRoadCalc(void *inst, tTireCPModIF *f, double)
{
    const tTestRoad &r = tTestRoad::get();
    const int tireNo = *static_cast<int *>(inst);
    const double n = std::sqrt(1 + r.Grade * r.Grade);
    f->CP_0[2] = -r.Grade * f->CP_0[0];
    if ((r.StepTires >> tireNo & 1u) != 0 && f->CP_0[0] > r.StepX) f->CP_0[2] += r.Height;
    f->Nev_0[0] = r.Grade / n;
    f->Nev_0[1] = 0;
    f->Nev_0[2] = 1 / n;
}

// A project directory of its own, made the core's project directory, whose Data/Tire holds the
// example project's tire files named in `tires` (and the property files beside them), each
// with "TireCPMod.Kind = TestRoad 1" added; registers the kind (after the registry's start).
class TestRoadProject {
  public:
    explicit TestRoadProject(const std::vector<std::string> &tires, const std::string &from)
    {
        namespace fs = std::filesystem;
        std::string tmpl = "/tmp/vtx-road-XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr) return;
        Dir = tmpl;
        const fs::path out = Dir / "Data" / "Tire";
        fs::create_directories(out);
        for (const fs::directory_entry &e : fs::directory_iterator(from)) {
            const std::string name = e.path().filename().string();
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tir") == 0)
                fs::copy_file(e.path(), out / name);
        }
        for (const std::string &t : tires) {
            std::ifstream in(fs::path(from) / t, std::ios::binary);
            std::ofstream o(out / t, std::ios::binary);
            o << in.rdbuf() << "\nTireCPMod.Kind = TestRoad 1\n";
        }
        Saved = SimCore.ProjectDir;
        Project = Dir.string();
        SimCore.ProjectDir = Project.data();
        tModelClassDesc d{};
        d.New = Model_Op(testRoadNew);
        d.Calc = Model_Op(testRoadCalc);
        Registered = Model_RegisterQOR(ModelClass_TireCPMod, "TestRoad", &d) == 0;
        tTestRoad::get() = tTestRoad{};
    }
    ~TestRoadProject()
    {
        tTestRoad::get() = tTestRoad{};
        if (Dir.empty()) return;
        SimCore.ProjectDir = Saved;
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
    TestRoadProject(const TestRoadProject &) = delete;
    TestRoadProject &operator=(const TestRoadProject &) = delete;

    bool ok() const { return !Dir.empty() && Registered; }

    std::filesystem::path Dir;

  private:
    std::string Project;
    char *Saved = nullptr;
    bool Registered = false;
};
