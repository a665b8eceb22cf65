// The XCP master's tests: a directory of the test's own for its parameter files (XCPParameters,
// ASAP2Parameters, DAQParameters), the core's fields the master reads saved and restored, the
// dictionary and the master started and cleaned up around each test, every error and warning
// caught (and the information lines kept), and the cycle of the master stepped by hand (the simulation's time advancing by one
// step per cycle, the host clock as it goes); the stand-in slave on CAN FD carried by the tests'
// own wire.
#pragma once

#include "cosim/xcp/VK_XCP.h"
#include "cosim/xcp/VK_XCP_Internal.h"

#include "core/dict/DataDict.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"
#include "core/rt/VKThread.h"
#include "core/store/DStore.h"
#include "cosim/xcp/XCP_On_CAN.h"
#include "cosim/xcp/XCP_Store.h"
#include "infofile/Info.h"

#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/Reports_TestUtil.h"
#include "tests/common/XcpSlave_TestUtil.h"
#include "tests/core/store/MdfReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

class XcpMasterFixture : public ReportsFixture {
  protected:
    static inline std::string OutDir, Expanded;
    static inline const char *(*Extra)(int, int *) = nullptr;
    static const char *letters(int letter, int *sanitise)
    {
        if (const char *v = Extra(letter, sanitise)) return v;
        return letter == 'o' ? OutDir.c_str() : letter == 'r' ? "run" : nullptr;
    }
    static const char *expandPath(const char *templ, const char *(*extra)(int, int *))
    {
        Extra = extra;
        char *r = DStoreExpandMacros(templ, letters);
        Expanded = r != nullptr ? r : "";
        free(r);
        return Expanded.c_str();
    }
    fs::path Dir;
    tInfo *EcuParam = nullptr;
    tInfo *SimParam = nullptr;
    tInfo *SavedSimParam = nullptr;
    double SavedDeltaT = 0, SavedTimeGlobal = 0, SavedTimeWC = 0;
    uint64_t SavedCycle = 0;
    unsigned SavedRealStart = 0;
    int SavedState = 0, SavedRT = 0;
    char *SavedHost = nullptr;
    double CarV = 0; // the quantity Car.v the example's STIM list sends

    // Every line the log takes is also caught (from any thread: the storage's control thread
    // logs too), for said().
    static int infoHook(int errClass, const char *text, int kind)
    {
        LogCatch::hook(errClass, text, kind);
        return hook(errClass, text, kind);
    }
    static bool said(const std::string &part) { return LogCatch::logged(part); }
    static int keptAndPassed(int errClass, const char *text, int kind)
    {
        infoHook(errClass, text, kind);
        return 0;
    }
    // While it lives, the log's lines go on through the log's own path (kept in Reports and by
    // the log catcher too), the warning limit's window begun anew: a fourth warning of a class
    // within 5 s of the time LogPoll is given is the error "Too many warnings". The fixture's hook
    // and the counters are put back at its end.
    struct LogPassed {
        const int Errors0 = Log_nError.load(), Warnings0 = Log_nWarn.load();
        int (*const Hook0)(int, const char *, int) = LogOutputHook;
        LogPassed()
        {
            LogOutputHook = keptAndPassed;
            LogReset();
        }
        ~LogPassed()
        {
            LogOutputHook = Hook0;
            Log_nError.store(Errors0);
            Log_nWarn.store(Warnings0);
        }
        LogPassed(const LogPassed &) = delete;
        LogPassed &operator=(const LogPassed &) = delete;
        int errors() const { return Log_nError.load() - Errors0; }
        int warnings() const { return Log_nWarn.load() - Warnings0; }
    };

    void SetUp() override
    {
        catchReports();
        LogCatch::forget();
        LogOutputHook = infoHook;
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char &c : name)
            if (c == '/') c = '_';
        std::string tmpl = "/tmp/vtx-xcp-" + name.substr(0, 40) + "-" + std::to_string(getpid()) + "-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        Dir = tmpl;
        SavedSimParam = SimCore.SimParam;
        SavedDeltaT = SimCore.DeltaT;
        SavedTimeGlobal = TimeGlobal;
        SavedTimeWC = SimCore.TimeWC;
        SavedCycle = SimCore.CycleCount;
        SavedRealStart = SimCore.RealStart;
        SavedState = SimCore.State;
        SavedRT = VK_RT_active;
        SavedHost = SimCore.HostName;
        SimParam = InfoNew();
        SimCore.SimParam = SimParam;
        SimCore.DeltaT = 0.001;
        TimeGlobal = 0;
        SimCore.TimeWC = 0;
        SimCore.CycleCount = 0;
        SimCore.RealStart = 1;
        SimCore.State = SCState_Simulate;
        SimCore.HostName = (char *)"testhost";
        VK_RT_active = 0;
        DDictInit();
        DDefDouble(nullptr, "Car.v", "m/s", &CarV, DDictPlace_None);
        EcuParam = InfoNew();
        // the thread registry as the program has it (the DAQ control thread's kind is defined
        // in it and freed with it), the test-run start and end run by the test's thread
        VKTh_Init();
        VKTh_AttribSet(VKTh_SimStart, VKTh_Attr_MultiThread, 0);
        VKTh_AttribSet(VKTh_SimEnd, VKTh_Attr_MultiThread, 0);
        VKTh_AttribSet(VKTh_XCP, VKTh_Attr_MultiThread, 0);
        // the core's letters of the measurement files' names: %o the test's directory, %r "run"
        OutDir = Dir.string();
        xcpstore_ExpandPath = expandPath;
        VK_XCP_Init_First(nullptr);
        ASSERT_EQ(VK_XCP_Init(), 0);
    }

    void TearDown() override
    {
        VK_XCP_End();
        VK_XCP_Cleanup();
        VKTh_Cleanup();
        xcpstore_ExpandPath = nullptr;
        DDictUninit();
        InfoDelete(EcuParam);
        InfoDelete(SimParam);
        SimCore.SimParam = SavedSimParam;
        SimCore.DeltaT = SavedDeltaT;
        TimeGlobal = SavedTimeGlobal;
        SimCore.TimeWC = SavedTimeWC;
        SimCore.CycleCount = SavedCycle;
        SimCore.RealStart = SavedRealStart;
        SimCore.State = SavedState;
        SimCore.HostName = SavedHost;
        VK_RT_active = SavedRT;
        releaseReports();
        fs::remove_all(Dir);
    }

    fs::path write(const std::string &name, const std::string &body)
    {
        const fs::path p = Dir / name;
        std::ofstream(p) << "#INFOFILE1.1 - Do not remove this line!\n" << body;
        return p;
    }

    // The example's file of the project (below examples/Project/Data), as text.
    static std::string example(const std::string &rel)
    {
        std::ifstream in(std::string(VTX_SOURCE_DIR) + "/examples/Project/Data/" + rel);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // XCPParameters of one ECU "DemoECU" as the example's, on 127.0.0.1 at the port (TCP or
    // UDP), with the ASAP2Parameters and DAQParameters files of Dir and the keys of keys
    // replacing the example's or added.
    using tKeys = std::vector<std::pair<std::string, std::string>>;
    fs::path xcpParameters(bool tcp, int port, const tKeys &keys = {})
    {
        std::string text = example("Config/XCPParameters");
        auto set = [&text](const std::string &key, const std::string &value) {
            const size_t at = text.find("\n" + key + " = ");
            if (at == std::string::npos) {
                text += key + " = " + value + "\n";
                return;
            }
            const size_t end = text.find('\n', at + 1);
            text.replace(at + 1, end - at - 1, key + " = " + value);
        };
        set("ECU.0.ASAP2Parameters", (Dir / "DemoECU.asap2").string());
        set("ECU.0.DAQParameters", (Dir / "DemoECU.daq").string());
        set("ECU.0.TransportLayer.Ethernet.Preferred", tcp ? "tcp" : "udp");
        set("ECU.0.TransportLayer.Ethernet.Port", std::to_string(port));
        for (const auto &[k, v] : keys) set(k, v);
        std::ofstream(Dir / "XCPParameters") << text;
        return Dir / "XCPParameters";
    }

    // The keys of the example ECU on CAN FD as CanWire carries it (the slave's identifiers, frames
    // of the packet's own length, MAX_DTO 64).
    static tKeys canFD()
    {
        return {{"ECU.0.TransportLayer", "CAN"},
                {"ECU.0.TransportLayer.CAN.IDs", "0x400007E0 0x400007E8 0x7DF"},
                {"ECU.0.TransportLayer.CAN.ConfigFD", "2000000 80 70 1 1 1 ON"},
                {"ECU.0.TransportLayer.CAN.MaxDLC", "1"},
                {"ECU.0.Protocol.Params", "8 64 BYTE_ORDER_MSB_LAST ADDRESS_GRANULARITY_BYTE"}};
    }

    void exampleEcuFiles()
    {
        std::ofstream(Dir / "DemoECU.asap2") << example("Misc/DemoECU.asap2");
        std::ofstream(Dir / "DemoECU.daq") << example("Misc/DemoECU.daq");
    }

    // What the core does at a test-run start: the ECU parameters (re)read, then the start.
    int start(const fs::path &xcpParams, int autoRun = 1)
    {
        InfoSetStr(EcuParam, "XCP.XCPParameters", xcpParams.c_str());
        InfoSetInt(SimParam, "XCP.AutoRun", autoRun);
        if (VK_XCP_Param_Get(EcuParam, "XCP") != 0) return -6;
        return VK_XCP_TestRun_Start(nullptr, nullptr);
    }

    // One cycle of the master as the main loop runs it; what VK_XCP_Calc gave (not 0 holds the
    // simulation in its start phase).
    int cycle()
    {
        VK_XCP_In();
        const int calc = VK_XCP_Calc();
        VK_XCP_Out(0);
        TimeGlobal += SimCore.DeltaT;
        SimCore.TimeWC += SimCore.DeltaT;
        SimCore.CycleCount++;
        return calc;
    }

    // Cycles (1 ms of host time each) until done holds or seconds passed; done's last answer.
    bool runUntil(const std::function<bool()> &done, double seconds = 3.0)
    {
        const double end = SysGetTime() + seconds;
        while (!done()) {
            if (SysGetTime() > end) return false;
            cycle();
            usleep(1000);
        }
        return true;
    }

    static double quant(const char *name)
    {
        tDDictEntry *e = DDictGetEntry(name);
        return e != nullptr && e->Var != nullptr ? e->GetFunc(e->Var) : NAN;
    }
    // The errors and warnings but for the dictionary's "ZidsReady() failed" (no messaging server
    // runs in the tests).
    static std::vector<std::string> problems()
    {
        std::vector<std::string> v;
        for (const std::string &r : Reports)
            if (r.find("ZidsReady() failed") == std::string::npos) v.push_back(r);
        return v;
    }
    static bool reported(const std::string &part)
    {
        for (const std::string &r : Reports)
            if (r.find(part) != std::string::npos) return true;
        return false;
    }
    tVK_XCP_Ecu &ecu(int i = 0) { return VK_XCP[i]; }
};

// The counters an ECU's measurement file stores: the "Counter" channel of the first group that
// holds one (the demo ECU's 10 ms list), none without it.
inline std::vector<int> storedCounters(const mdfread::File &f)
{
    std::vector<int> v;
    for (const mdfread::Group &g : f.Groups)
        if (const mdfread::Channel *c = g.Find("Counter")) {
            for (uint64_t k = 0; k < g.CycleCount; k++) v.push_back(static_cast<int>(g.Int(*c, k)));
            break;
        }
    return v;
}

// The slave on CAN FD, on the slot road: the master's frames reach it through the send hook,
// its frames come back through the master's dispatch (from the slave's thread, so that the
// receive ring has its producer and consumer in two threads).
struct CanWire {
    static inline XcpSlave *Slave = nullptr;
    static inline std::vector<tCANFD_Msg> Sent; // the master's frames
    static int send(int, int, tCANFD_Msg *m)
    {
        Sent.push_back(*m);
        Slave->CanReceive(m->Data, (int)CAN_DLC2Len(m->DLC));
        return 0;
    }
    static void reply(const uint8_t *p, int n)
    {
        tCANFD_Msg m{};
        m.Id = 0x7E8;
        m.FDF = m.BRS = 1;
        m.DLC = 15;
        for (uint8_t c = 0; c < 16; c++)
            if ((int)CAN_DLC2Len(c) >= n) {
                m.DLC = c;
                break;
            }
        memcpy(m.Data, p, (size_t)n);
        VK_XCP_Dispatch_CANFD_Msg(&m);
    }
};
