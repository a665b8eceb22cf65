// The rest-bus tests: a directory of the test's own for RBS parameter files and bus
// descriptions, the rest-bus simulation first-initialised and cleaned up around each test (with
// the dictionary and the core's fields it reads restored), every error and warning caught.
#pragma once

#include "core/dict/DataDict.h"
#include "core/rt/SimCore.h"
#include "cosim/rbs/RBS.h"
#include "infofile/Info.h"

#include "tests/common/Reports_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

// The bus descriptions of tests/cosim/rbs/data.
#define RBS_TEST_DATA VTX_SOURCE_DIR "/tests/cosim/rbs/data/"

// The text of a file ("" when it cannot be read), such as one of the example project's.
inline std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class RBSFixture : public ReportsFixture {
  protected:
    std::filesystem::path Dir;
    std::string ProjectDir;
    char *SavedProject = nullptr;
    double SavedDeltaT = 0;
    uint64_t SavedCycleCount = 0;
    tInfo *Ecu = nullptr;

    void SetUp() override
    {
        countErrors();
        Reports.clear();
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char &c : name)
            if (c == '/') c = '_'; // a parameterised test's name: one directory all the same
        std::string tmpl =
            "/tmp/vtx-rbs-" + name.substr(0, 40) + "-" + std::to_string(getpid()) + "-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        Dir = tmpl;
        ProjectDir = Dir.string();
        SavedProject = SimCore.ProjectDir;
        SavedDeltaT = SimCore.DeltaT;
        SavedCycleCount = SimCore.CycleCount;
        SimCore.ProjectDir = ProjectDir.data();
        SimCore.DeltaT = 0.001;
        DDictInit();
        RBS_Init_First();
    }

    void TearDown() override
    {
        RBS_Cleanup();
        nRBS = 0;
        DDictUninit();
        InfoDelete(Ecu);
        Ecu = nullptr;
        SimCore.ProjectDir = SavedProject;
        SimCore.DeltaT = SavedDeltaT;
        SimCore.CycleCount = SavedCycleCount;
        releaseReports();
        std::filesystem::remove_all(Dir);
    }

    // A file of the test's directory with the body; its path. Without that directory (its
    // set-up failed) nothing is written: a relative name would land in the working directory,
    // the checkout's top when the test is run from there.
    std::string file(const std::string &name, const std::string &body)
    {
        if (Dir.empty()) {
            ADD_FAILURE() << "no directory of the test for " << name;
            return "/nonexistent/" + name;
        }
        const std::filesystem::path p = Dir / name;
        std::ofstream(p) << body;
        return p.string();
    }

    // A parameter file with its header and FileIdent.
    std::string paramFile(const std::string &name, const std::string &ident, const std::string &body)
    {
        return file(name, "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-" + ident +
                              "\n" + body);
    }

    // An RBSParameters file of the body, named by new ECU parameters, read with RBS_Param_Get.
    int read(const std::string &body, const std::string &name = "RBSParameters")
    {
        InfoDelete(Ecu);
        Ecu = InfoNew();
        InfoSetStr(Ecu, "RBSParameters", paramFile(name, "RBSParameters 2", body).c_str());
        return RBS_Param_Get(Ecu, nullptr);
    }

    // Instance 0 on CAN with the bus description (a path) and the further lines; then read,
    // initialised and its quantities declared. 0 or the first failing code.
    int setUpBus(const std::string &config, const std::string &more = "")
    {
        int rc = read("RBS.0.BusType = CAN\nRBS.0.ConfigFile = " + config + "\n" + more);
        if (rc == 0) rc = RBS_Init();
        if (rc == 0) rc = RBS_DeclQuants();
        return rc;
    }

    // A bus description of the test's directory: kind CANParameters 1 and the body.
    std::string bus(const std::string &body, const std::string &name = "Bus.dbc.cfg")
    {
        return paramFile(name, "CANParameters 1", body);
    }

    bool reported(const std::string &part) const
    {
        for (const std::string &r : Reports)
            if (r.find(part) != std::string::npos) return true;
        return false;
    }

    // The one signal of that frame and name (the Tx frames first, then the Rx frames).
    static tRBS_Sig *frameSignal(tRBS *r, const char *frame, const char *name)
    {
        for (int tx = 1; tx >= 0; --tx) {
            void **s = RBS_FindFrameSignalByName(tx ? r->TxFrames : r->RxFrames,
                                                 tx ? r->nTxFrames : r->nRxFrames, nullptr, 0,
                                                 frame, name, 0);
            tRBS_Sig *sig = s != nullptr ? static_cast<tRBS_Sig *>(s[0]) : nullptr;
            free(s);
            if (sig != nullptr) return sig;
        }
        return nullptr;
    }

    static double dictValue(const char *name)
    {
        tDDictEntry *e = DDictGetEntry(name);
        return e != nullptr && e->Var != nullptr ? e->GetFunc(e->Var) : NAN;
    }
};
