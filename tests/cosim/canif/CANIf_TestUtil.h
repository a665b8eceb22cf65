// The CAN layer's tests: a directory of the test's own for the parameter files, the layer set
// up and cleaned up around each test (its settings and the core's fields it reads restored),
// every error and warning caught, the dictionary ready, and the loopback driver library of
// tests/cosim/canif opened beside the layer so that a test reads what the layer did with it.
#pragma once

#include "core/dict/DataDict.h"
#include "core/rt/SimCore.h"
#include "cosim/canif/CANIf.h"
#include "infofile/Info.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/Reports_TestUtil.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// What the loopback driver records of one alias (LoopbackDriver.cpp).
struct tLoopRecord {
    int New, Init, Init_Finalize, Open, In, Start, Stop, Out, Delete;
    int nEnableIds;
    int EnableIds[16][3];
    int SendFails;
    int LastSlot, LastChannel;
};

// Works in dir until the scope ends, however it ends (a failed ASSERT returns from the test):
// the working directory is given back before the fixture removes dir, so that no later test
// runs in a directory that is gone.
class InDir {
  public:
    explicit InDir(const std::filesystem::path &dir) : Old(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~InDir()
    {
        std::error_code ec;
        std::filesystem::current_path(Old, ec);
    }
    InDir(const InDir &) = delete;
    InDir &operator=(const InDir &) = delete;

  private:
    std::filesystem::path Old;
};

class CANIfFixture : public ReportsFixture {
  protected:
    std::filesystem::path Dir;
    std::string ProjectDir;
    char *SavedProject = nullptr;
    double SavedDeltaT = 0;
    int SavedState = 0;
    tCANIfVBus SavedVBus{};
    tInfo *Ecu = nullptr;
    void *Loop = nullptr;
    tLoopRecord *(*LoopRecord)(int) = nullptr;
    void (*LoopReset)(void) = nullptr;
    int (*LoopPush)(int, const tCANFD_Msg *) = nullptr;

    void SetUp() override
    {
        Reports.clear();
        countErrors();
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char &c : name)
            if (c == '/') c = '_'; // a parameterised test's name: one directory all the same
        std::string tmpl =
            "/tmp/vtx-canif-" + name.substr(0, 40) + "-" + std::to_string(getpid()) + "-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        Dir = tmpl;
        SavedProject = SimCore.ProjectDir;
        SavedDeltaT = SimCore.DeltaT;
        SavedState = SimCore.State;
        ProjectDir = Dir.string();
        SimCore.ProjectDir = ProjectDir.data();
        SimCore.DeltaT = 0.001;
        SavedVBus = CANIf_VBus;
        DDictInit();
        Loop = dlopen(LOOPBACK_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(Loop, nullptr) << dlerror();
        LoopRecord = reinterpret_cast<tLoopRecord *(*)(int)>(dlsym(Loop, "LoopTest_Record"));
        LoopReset = reinterpret_cast<void (*)(void)>(dlsym(Loop, "LoopTest_Reset"));
        LoopPush = reinterpret_cast<int (*)(int, const tCANFD_Msg *)>(dlsym(Loop, "LoopTest_Push"));
        ASSERT_TRUE(LoopRecord && LoopReset && LoopPush);
        LoopReset();
        CANIf_Init_First();
    }

    void TearDown() override
    {
        CANIf_Cleanup();
        CANIf_Settings = tCANIf_Settings{};
        CANIf_VBus = SavedVBus;
        DDictUninit();
        InfoDelete(Ecu);
        if (Loop != nullptr) dlclose(Loop);
        SimCore.ProjectDir = SavedProject;
        SimCore.DeltaT = SavedDeltaT;
        SimCore.State = SavedState;
        releaseReports();
        std::filesystem::remove_all(Dir);
    }

    // A CANIfParameters file of the body in the test's directory; its path.
    std::string paramFile(const std::string &body, const std::string &name = "CANIfParameters")
    {
        if (Dir.empty()) { // its set-up failed: a relative name would land in the working directory
            ADD_FAILURE() << "no directory of the test for " << name;
            return "/nonexistent/" + name;
        }
        const std::filesystem::path p = Dir / name;
        std::ofstream(p) << "#INFOFILE1.1 - Do not remove this line!\n"
                            "FileIdent = Vantorix-CANIfParameters 2\n"
                         << body;
        return p.string();
    }

    // CANIf_Param_Get over ECU parameters that name the file of the body.
    int read(const std::string &body)
    {
        InfoDelete(Ecu);
        Ecu = InfoNew();
        InfoSetStr(Ecu, "CANIfParameters", paramFile(body).c_str());
        return CANIf_Param_Get(Ecu, nullptr);
    }

    // The body's interfaces read, initialised and finalised: 0, or the first failing code.
    int setUp(const std::string &body)
    {
        int rc = read(body);
        if (rc == 0) rc = CANIf_Init();
        if (rc == 0) rc = CANIf_Init_Finalize();
        return rc;
    }

    // The loopback library as the layer's global library, with the interfaces LoopA and LoopB
    // (and the further lines).
    static std::string loopBody(const std::string &more = "")
    {
        return std::string("CANIf.LibPath = ") + LOOPBACK_PATH +
               "\nCAN.0 = 0 User\nCAN.0.Channel.0 = LoopA\nCAN.0.Channel.0.Config = 500000\n"
               "CAN.0.Channel.1 = LoopB\nCAN.0.Channel.1.Config = 500000\n" +
               more;
    }

    // One cycle of the layer.
    static void cycle(unsigned n)
    {
        CANIf_In(n);
        CANIf_Out(n);
    }

    // The calls of operator new in cycles cycles of the layer, each after sends(cycle number);
    // the test has made sure that the counting one is in use.
    template <class Sends>
    static long allocsOverCycles(unsigned cycles, Sends sends)
    {
        TestAllocs = 0;
        TestCountAllocs = true;
        for (unsigned n = 0; n < cycles; ++n) {
            sends(n);
            cycle(n);
        }
        TestCountAllocs = false;
        return TestAllocs.load();
    }

    // The info lines logged since LogCatch::start(), joined; the fixture's error count takes
    // the log again.
    static std::string takeCaughtInfo()
    {
        std::string all;
        for (const std::string &t : LogCatch::take(LogKind_Info, false)) all += t;
        LogOutputHook = nullptr;
        countErrors();
        return all;
    }

    // Whether the library of path is loaded; the reference the look-up takes is given back.
    static bool libraryLoaded(const char *path)
    {
        void *h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
        if (h != nullptr) dlclose(h);
        return h != nullptr;
    }

    // A 64-byte FD frame (the bytes zero).
    static tCANFD_Msg fdFrame(unsigned id)
    {
        tCANFD_Msg m{};
        m.Id = id;
        m.FDF = 1;
        m.DLC = 15;
        return m;
    }

    // An 8-byte standard frame.
    static tCAN_Msg frame(unsigned id, uint8_t first = 1)
    {
        tCAN_Msg m{};
        m.Id = id;
        m.DLC = 8;
        for (int i = 0; i < 8; ++i) m.Data[i] = static_cast<uint8_t>(first + i);
        return m;
    }

    bool reported(const std::string &part) const
    {
        for (const std::string &r : Reports)
            if (r.find(part) != std::string::npos) return true;
        return false;
    }
};
