// The FMU layer's tests: a project of the test's own in a fresh directory whose Plugins hold the
// FMUs a test imports (model description, binary copied from the test FMUs built beside the
// tests, plug-in info file, the archive's place), the layer started and cleaned up around each
// test, the core's fields it reads saved and restored, every error and warning caught.
#pragma once

#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"
#include "core/expr/UDF.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "core/rt/Txt.h"
#include "cosim/fmi/FMU.h"
#include "cosim/fmi/FMU2Slave.h"
#include "cosim/fmi/FMUSlave.h"
#include "cosim/fmi/FMU_Internal.h"
#include "infofile/Info.h"

#include "tests/common/Reports_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

inline const char *const TestFmuGuid = "{8c4e810f-3df3-4a00-8276-176fa3c9f000}";
inline const char *const Counter1Guid = "{2b7c1d5e-0f4a-4e8b-9c3d-6a1f5e7b9c01}"; // the FMI 1.0 test FMU's

// An FMI 2.0 co-simulation model description with the given variables (ScalarVariable elements).
inline std::string md2(const std::string &vars, const std::string &id = "TestFmu",
                       const std::string &version = "2.0", const std::string &guid = TestFmuGuid)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fmiModelDescription fmiVersion=\"" +
           version + "\" modelName=\"T\" guid=\"" + guid +
           "\">\n<CoSimulation modelIdentifier=\"" + id +
           "\" canHandleVariableCommunicationStepSize=\"true\"/>\n<ModelVariables>\n" + vars +
           "</ModelVariables>\n<ModelStructure/>\n</fmiModelDescription>\n";
}

// One ScalarVariable of md2: name, value reference, causality, variability ("" for the default),
// the type element with its attributes.
inline std::string sv(const std::string &name, int vr, const std::string &causality,
                      const std::string &variability, const std::string &type)
{
    std::string s = "<ScalarVariable name=\"" + name + "\" valueReference=\"" + std::to_string(vr) + "\"";
    if (!causality.empty()) s += " causality=\"" + causality + "\"";
    if (!variability.empty()) s += " variability=\"" + variability + "\"";
    return s + ">" + type + "</ScalarVariable>\n";
}

// The test FMU's variables as the tests use them (value references of TestFmu.c).
inline std::string testFmuVars()
{
    return sv("x", 1, "input", "", "<Real start=\"0\"/>") +
           sv("y", 2, "output", "", "<Real unit=\"N\"/>") +
           sv("gain", 3, "parameter", "tunable", "<Real start=\"1\"/>") +
           sv("bias", 4, "parameter", "fixed", "<Real start=\"0\"/>") +
           sv("t", 5, "local", "", "<Real/>") +
           sv("steps", 12, "local", "discrete", "<Integer/>") +
           sv("failAtStep", 50, "parameter", "fixed", "<Integer start=\"0\"/>") +
           sv("failStatus", 51, "parameter", "fixed", "<Integer start=\"3\"/>") +
           sv("logEvery", 52, "parameter", "fixed", "<Integer start=\"0\"/>");
}

// A plug-in info file for kind of modelClass with further lines, for the FMU of guid.
inline std::string pluginfo(const std::string &kind, const std::string &modelClass,
                            const std::string &more = "", const std::string &guid = TestFmuGuid)
{
    return "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-PlugInfo 2\nFMU.Name = " +
           kind + "\nFMU.GUID = " + guid + "\nModelclass = " + modelClass + "\n" + more;
}

// The interface record of the tests' proxy (class Generic).
struct tTestRec {
    double in;  // "In", input
    double out; // "Out", output
    int iin;    // "IIn", input
    int iout;   // "IOut", output
    char *text; // not exchanged
};

class FMUFixture : public ReportsFixture {
  protected:
    fs::path Dir;     // the project
    fs::path Plugins; // its Plugins directory
    tInfo *Inf = nullptr; // the model's parameters handed to the instances
    tTestRec Rec{};

    void SetUp() override
    {
        catchReports();
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_'); // a parameterised test's
        std::string tmpl = "/tmp/vtx-fmu-" + name.substr(0, 40) + "-" + std::to_string(getpid()) + "-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        Dir = tmpl;
        Plugins = Dir / "Plugins";
        fs::create_directories(Plugins);
        SavedProject = SimCore.ProjectDir;
        SavedStartNo = SimCore.StartNo;
        SavedTime = SimCore.Time;
        SavedState = SimCore.State;
        SavedSimParam = SimCore.SimParam;
        ProjectDir = Dir.string();
        SimCore.ProjectDir = ProjectDir.data();
        SimCore.StartNo = 1;
        SimCore.Time = 0;
        SimCore.State = SCState_Simulate;
        SimCore.SimParam = nullptr;
        SavedPools = InfoDupTxt(InfoGetDataPools());
        InfoSetDataPools(nullptr);
        DDictInit();
        FMU_Init();
        Inf = InfoNew();
    }

    void TearDown() override
    {
        FMU_Cleanup();
        DVA_ReleaseQuant("*");
        DDictUninit();
        InfoDelete(Inf);
        InfoSetDataPools(SavedPools);
        InfoFreeTxt(SavedPools);
        SimCore.ProjectDir = SavedProject;
        SimCore.StartNo = SavedStartNo;
        SimCore.Time = SavedTime;
        SimCore.State = SavedState;
        SimCore.SimParam = SavedSimParam;
        releaseReports();
        fs::remove_all(Dir);
    }

    static void write(const fs::path &p, const std::string &text)
    {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }

    // Imports an FMU below root/Plugins: kind.fmu, kind/modelDescription.xml, the binary lib as
    // kind/binaries/<platform>/<id>.so (FMI 3.0 names the platform "x86_64-linux"), and
    // kind.pluginfo (none when info is empty).
    void import(const std::string &kind, const std::string &md, const std::string &info,
                const char *lib = TESTFMU_PATH, const std::string &id = "TestFmu",
                const fs::path &root = {}, const std::string &platform = "linux64")
    {
        const fs::path pl = root.empty() ? Plugins : root / "Plugins";
        write(pl / (kind + ".fmu"), "PK");
        write(pl / kind / "modelDescription.xml", md);
        if (lib != nullptr) {
            fs::create_directories(pl / kind / "binaries" / platform);
            fs::copy_file(lib, pl / kind / "binaries" / platform / (id + ".so"),
                          fs::copy_options::overwrite_existing);
        }
        if (!info.empty()) write(pl / (kind + ".pluginfo"), info);
    }

    // The proxy of class Generic on tTestRec.
    static void registerTestProxy()
    {
        tModelClassDesc d{};
        FMU_RegisterProxy(ModelClass_Generic, &d);
        FMU_AddInput(ModelClass_Generic, "In", "N", DDict_Double, nullptr, offsetof(tTestRec, in));
        FMU_AddOutput(ModelClass_Generic, "Out", "N", DDict_Double, nullptr, offsetof(tTestRec, out));
        FMU_AddInput(ModelClass_Generic, "IIn", "", DDict_Int, nullptr, offsetof(tTestRec, iin));
        FMU_AddOutput(ModelClass_Generic, "IOut", "", DDict_Int, nullptr, offsetof(tTestRec, iout));
        FMU_AddParam(ModelClass_Generic, "CfgIF.K", "", DDict_Double, nullptr, 0);
    }

    // Imports the test FMU as kind of class Generic with the test FMU's variables, further
    // variables and plug-in info lines, and fetches it.
    tFMU *fetchTestFmu(const std::string &kind, const std::string &info, const std::string &vars = testFmuVars(),
                       const char *lib = TESTFMU_PATH, const std::string &id = "TestFmu")
    {
        import(kind, md2(vars, id), pluginfo(kind, "Generic", info), lib, id);
        return FMU_Fetch(ModelClass_Generic, kind.c_str());
    }

    // The test FMU's trace of calls (of the binary loaded from path), emptied.
    static std::string takeTrace(const fs::path &path)
    {
        void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h == nullptr) return "<not loaded>";
        auto trace = reinterpret_cast<const char *(*)()>(dlsym(h, "testfmu_trace"));
        auto clear = reinterpret_cast<void (*)()>(dlsym(h, "testfmu_trace_clear"));
        std::string t = trace != nullptr ? trace() : "<no trace>";
        if (clear != nullptr) clear();
        dlclose(h);
        return t;
    }
    fs::path binaryOf(const std::string &kind, const std::string &id = "TestFmu") const
    {
        return Plugins / kind / "binaries" / "linux64" / (id + ".so");
    }

    // Reports containing text, and those not.
    static int countReports(const std::string &text)
    {
        int n = 0;
        for (const std::string &r : Reports) n += r.find(text) != std::string::npos;
        return n;
    }

  private:
    std::string ProjectDir;
    char *SavedProject = nullptr;
    uint32_t SavedStartNo = 0;
    double SavedTime = 0;
    int SavedState = 0;
    tInfo *SavedSimParam = nullptr;
    char **SavedPools = nullptr;
};

// The FMU layer with instances of the tests' FMUs: the proxy of class Generic registered, links
// of the dictionary written through the interface (not by direct access), and every instance a
// test made deleted at its end.
class FMUSlaveFixture : public FMUFixture {
  protected:
    void SetUp() override
    {
        FMUFixture::SetUp();
        registerTestProxy();
        FMU_UseDVA = 0;
    }
    void TearDown() override
    {
        deleteSlaves();
        FMU_UseDVA = 1;
        FMUFixture::TearDown();
    }
    // An instance of fmu stepping by dt, deleted at the test's end; NULL without fmu or when New refused.
    tFMUSlave *newSlave(tFMU *fmu, double dt = 0.001)
    {
        if (fmu == nullptr) return nullptr;
        tFMUSlave *s = FMUSlave_New(fmu, nullptr, "Test", Inf, dt);
        if (s != nullptr) Slaves.push_back(s);
        return s;
    }
    // Deletes the instance s before the test's end.
    void drop(tFMUSlave *s)
    {
        Slaves.erase(std::remove(Slaves.begin(), Slaves.end(), s), Slaves.end());
        FMUSlave_Delete(s);
    }
    void deleteSlaves()
    {
        for (tFMUSlave *s : Slaves) FMUSlave_Delete(s);
        Slaves.clear();
    }
    // The value cell of the variable name of an FMI 2.0 instance (or of the one an FMI 1.0 or 3.0 instance is built on).
    static tFMUSlaveVar *cellOf(tFMU2Slave &f, const std::string &name)
    {
        for (int c = 0; c < FMUVarClass_N; ++c)
            for (int i = 0; i < f.nClassVars[c]; ++i)
                if (f.classVars[c][i].var->name == name) return &f.classVars[c][i];
        return nullptr;
    }
    std::vector<tFMUSlave *> Slaves;
};
