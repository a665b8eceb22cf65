// The CCP master's tests: a directory of the test's own with the ECU's files (the example
// DemoECU.a2l of the project and CCPParameters and DAQParameters written here), the dictionary
// ready, the protocol layer on a clock of the test's own, the GUI's messages recorded, and the
// CCP slave of the tests on one of two CAN paths: called directly, or on the loopback CAN
// driver library through the CAN interface layer (LoopA the master's, LoopB the slave's).
#pragma once

#include "cosim/canif/CANIf.h"
#include "cosim/ccp/VK_CCP_Internal.h"
#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "zid/Zids.h"

#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/Reports_TestUtil.h"
#include "tests/cosim/ccp/CcpSlave_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

enum tCcpPath { CcpDirect = 0, CcpLoopback = 1 };

class CcpFixture : public ReportsFixture {
  protected:
    static inline double T = 0;
    static inline CcpSlave *Slave = nullptr;
    static inline std::vector<std::vector<uint8_t>> Gui; // messages to the GUI
    static inline std::vector<int> GuiCh;
    static inline int LoopA = -1, LoopB = -1;

    fs::path Dir;
    CcpSlave S;
    tInfo *Ecu = nullptr;
    std::vector<std::pair<std::string, std::string>> Keys; // CCPParameters keys start() sets
    tCcpPath Path = CcpDirect;
    char *SavedProject = nullptr;
    double SavedDeltaT = 0;
    unsigned Cycle = 0;
    int nStart = 0;
    uint16_t Counter = 0;

    static double clock_() { return T; }
    // Every line the log takes is also caught, information too (LogCatch::texts()).
    static int allLines(int errClass, const char *text, int kind)
    {
        LogCatch::hook(errClass, text, kind);
        return countingHook(errClass, text, kind);
    }
    static void record(int ch, const void *d, int n)
    {
        GuiCh.push_back(ch);
        Gui.emplace_back((const uint8_t *)d, (const uint8_t *)d + n);
    }
    static int sendDirect(int, int, tCAN_Msg *m)
    {
        Slave->onFrame(*m);
        return 0;
    }
    static int sendLoop(int, int, tCAN_Msg *m) { return CANIf_Send(LoopA, 0, m); }
    static int rxMaster(int, unsigned, tCAN_Msg *m, void *) { return VK_CCP_Dispatch_CAN_Msg(m); }
    static int rxSlave(int, unsigned, tCAN_Msg *m, void *)
    {
        Slave->onFrame(*m);
        return 0;
    }

    void SetUp() override
    {
        Reports.clear();
        LogCatch::forget();
        countErrors();
        LogOutputHook = allLines;
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char &c : name)
            if (c == '/') c = '_';
        std::string tmpl = "/tmp/vtx-ccp-" + name.substr(0, 40) + "-" + std::to_string(getpid()) + "-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        Dir = tmpl;
        T = 1000;
        Gui.clear();
        GuiCh.clear();
        CCP_SetClock(clock_);
        VK_CCP_AppMsgSend = record;
        DDictInit();
        Slave = &S;
        S.MsbFirst = false; // DemoECU is Intel
        S.CroId = 0x700;
        S.DtoId = 0x701;
        SavedProject = SimCore.ProjectDir;
        SavedDeltaT = SimCore.DeltaT;
    }

    // A fresh master and slave of the direct path, for a row of a table that starts anew.
    void freshDirect()
    {
        VK_CCP_Cleanup();
        VK_CCP_Init_First(sendDirect);
        S = CcpSlave();
        S.MsbFirst = false;
        S.Send = [](const tCAN_Msg &m) { VK_CCP_Dispatch_CAN_Msg(&m); };
    }

    // The CAN path and the master's start-up.
    void usepath(tCcpPath p)
    {
        Path = p;
        if (p == CcpDirect) {
            S.Send = [](const tCAN_Msg &m) { VK_CCP_Dispatch_CAN_Msg(&m); };
            VK_CCP_Init_First(sendDirect);
            return;
        }
        const std::string proj = Dir.string();
        SimCore.ProjectDir = strdup(proj.c_str());
        SimCore.DeltaT = 0.001;
        CANIf_Init_First();
        std::ofstream(Dir / "CANIfParameters") << "#INFOFILE1.1 - Do not remove this line!\n"
                                                  "FileIdent = Vantorix-CANIfParameters 2\n"
                                               << "CANIf.LibPath = " << LOOPBACK_PATH
                                               << "\nCAN.0 = 0 User\nCAN.0.Channel.0 = LoopA\n"
                                                  "CAN.0.Channel.0.Config = 500000\nCAN.0.Channel.1 = LoopB\n"
                                                  "CAN.0.Channel.1.Config = 500000\n";
        tInfo *ecu = InfoNew();
        InfoSetStr(ecu, "CANIfParameters", (Dir / "CANIfParameters").c_str());
        ASSERT_EQ(CANIf_Param_Get(ecu, nullptr), 0);
        InfoDelete(ecu);
        ASSERT_EQ(CANIf_Init(), 0);
        ASSERT_EQ(CANIf_Init_Finalize(), 0);
        LoopA = CANIf_GetIfNum("LoopA");
        LoopB = CANIf_GetIfNum("LoopB");
        ASSERT_GE(LoopA, 0);
        ASSERT_GE(LoopB, 0);
        CANIf_Start("LoopA");
        CANIf_Start("LoopB");
        CANIf_AddCallback(LoopA, rxMaster, nullptr);
        CANIf_AddCallback(LoopB, rxSlave, nullptr);
        VK_CCP_SetCanIf("LoopA"); // as the program's I/O names the interface it chose
        S.Send = [](const tCAN_Msg &m) {
            tCAN_Msg c = m;
            CANIf_Send(LoopB, 0, &c);
        };
        VK_CCP_Init_First(sendLoop);
    }

    void TearDown() override
    {
        VK_CCP_Cleanup();
        if (Path == CcpLoopback) {
            CANIf_Cleanup();
            free(SimCore.ProjectDir);
        }
        SimCore.ProjectDir = SavedProject;
        SimCore.DeltaT = SavedDeltaT;
        DDictUninit();
        InfoDelete(Ecu);
        CCP_SetClock(nullptr);
        VK_CCP_AppMsgSend = ZidsSendAppMsg;
        Slave = nullptr;
        releaseReports();
        fs::remove_all(Dir);
    }

    static std::string example(const std::string &rel)
    {
        std::ifstream in(std::string(VTX_SOURCE_DIR) + "/examples/Project/Data/" + rel);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path write(const std::string &name, const std::string &text)
    {
        std::ofstream(Dir / name) << text;
        return Dir / name;
    }

    // CCPParameters of the ECU DemoECU (station 0x39, CRO 0x700, DTO 0x701, the example A2L)
    // with more keys, and the DAQParameters file of the mapping lines; the start as the core
    // makes it: parameters read, then the test-run start.
    int start(const std::string &more = "", const std::string &mappings = "M.Counter\tCCP.M.Twice\t2\n",
              const std::string &a2lName = "DemoECU.a2l", int nEcu = 1)
    {
        if (!fs::exists(Dir / "DemoECU.a2l")) write("DemoECU.a2l", example("Misc/DemoECU.a2l"));
        const std::string daq = "DAQ" + std::to_string(nStart + 1);
        write(daq, "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-DAQParameters 1\n"
                     "ECU.0.ASAP2_Mapping:\n" +
                         indent(mappings));
        // a file of a new name at each start: modification times have whole seconds
        const std::string ccp = "CCP" + std::to_string(++nStart);
        write(ccp, "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-CCPParameters 1\n"
                     "DAQParameters = " +
                         (Dir / daq).string() +
                         "\nnECU = " + std::to_string(nEcu) + "\nECU.0.Name = DemoECU\nECU.0.Addr = 0x39\nECU.0.ASAP2_File = " +
                         (a2lName.empty() ? "" : (Dir / a2lName).string()) +
                         "\nECU.0.CAN_ID_CRO = 0x700\nECU.0.CAN_ID_DTO = 0x701\nECU.0.SampleRateMin = 10\n"
                         "ECU.0.EventChannel = 0\n" +
                         more);
        if (!Keys.empty()) { // keys of the ECU replaced or added
            std::ifstream in(Dir / ccp);
            std::string text((std::istreambuf_iterator<char>(in)), {});
            for (const auto &[key, value] : Keys) {
                const size_t at = text.find("\n" + key + " = ");
                if (at == std::string::npos) {
                    text += key + " = " + value + "\n";
                } else {
                    const size_t end = text.find('\n', at + 1);
                    text.replace(at + 1, end - at - 1, key + " = " + value);
                }
            }
            std::ofstream(Dir / ccp) << text;
        }
        InfoDelete(Ecu);
        Ecu = InfoNew();
        InfoSetStr(Ecu, "CCP.CCPParameters", (Dir / ccp).c_str());
        const int rc = VK_CCP_Param_Get(Ecu, "CCP");
        if (rc != 0) return rc;
        return VK_CCP_TestRun_Start(nullptr, nullptr);
    }
    static std::string indent(const std::string &lines)
    {
        std::string out = "\t";
        for (char c : lines) {
            out += c;
            if (c == '\n') out += '\t';
        }
        return out + "\n";
    }

    // One cycle: 1 ms on the clock, the CAN layer's input, the master, the GUI step, the output.
    void cycle(int n = 1)
    {
        for (int i = 0; i < n; i++) {
            T += 0.001;
            Cycle++;
            if (Path == CcpLoopback) CANIf_In(Cycle);
            VK_CCP_In();
            VK_CCP_Calc();
            VK_CCP_ZidMsg_Send(0, 0);
            if (Path == CcpLoopback) CANIf_Out(Cycle);
        }
    }
    // The ECU's 10 ms event: the counter rises, the slave sends its lists; then ten cycles.
    void ecuEvent()
    {
        Counter++;
        S.Mem[0x1000] = (uint8_t)Counter;
        S.Mem[0x1001] = (uint8_t)(Counter >> 8);
        S.event(0);
        cycle(10);
    }

    // ---- the GUI side ----

    struct tMsg {
        std::vector<uint8_t> B;
        tMsg &i(int64_t v)
        {
            for (int k = 0; k < 4; k++) B.push_back((uint8_t)((uint32_t)v >> (24 - 8 * k)));
            return *this;
        }
        tMsg &s(const std::string &t)
        {
            B.insert(B.end(), t.begin(), t.end());
            B.push_back(0);
            return *this;
        }
        tMsg &b(uint8_t v)
        {
            B.push_back(v);
            return *this;
        }
    };
    static tMsg msg(int code)
    {
        tMsg m;
        m.B = {'C', 'C', 'P', 'x'};
        return m.i(code);
    }
    static int eval(const tMsg &m, int ch = 2)
    {
        return VK_CCP_ZidMsg_Eval(ch, (const char *)m.B.data(), (int)m.B.size());
    }
    static int gui(int code, int ecu = 0, int ch = 2) { return eval(msg(code).i(ecu), ch); }

    static int32_t intAt(const std::vector<uint8_t> &m, size_t pos)
    {
        uint32_t u = 0;
        for (int k = 0; k < 4; k++) u = u << 8 | m.at(pos + k);
        return (int32_t)u;
    }
    // The messages of the code sent to the GUI so far.
    static std::vector<std::vector<uint8_t>> sent(int code)
    {
        std::vector<std::vector<uint8_t>> v;
        for (const auto &m : Gui)
            if (m.size() >= 8 && memcmp(m.data(), "CCPx", 4) == 0 && intAt(m, 4) == code) v.push_back(m);
        return v;
    }
    // The error codes sent to the GUI for ECU 0.
    static std::vector<int> errors()
    {
        std::vector<int> v;
        for (const auto &m : sent(0x0400)) v.push_back(intAt(m, 12));
        return v;
    }

    // The element block of a measurement of the example A2L as the GUI sends it.
    static void elem(tMsg &m, uint32_t addr, int size, int meas, int ext = 0, int module = 0)
    {
        m.i(addr).i(ext).i(size).i(module).i(meas);
    }

    // Connects, asks the sizes and programs list 0 with two ODTs: the counter and the echo, the
    // status bits and the sine. True once programmed.
    bool connectAndProgram(int prescaler = 1)
    {
        gui(0x0001);
        cycle(3);
        if (ecu().State != CCPState_Connected) return false;
        gui(0x4200);
        cycle(10);
        if (ecu().State != CCPState_SizesKnown) return false;
        tMsg m = msg(0x4400).i(0).s(ecu().A2lFName).i(1);
        m.i(0).i(prescaler).i(0).i(2); // list 0, prescaler, event channel 0, two ODTs
        m.i(2);
        elem(m, 0x1000, 2, 0); // Counter
        elem(m, 0x100C, 4, 3); // Echo
        m.i(2);
        elem(m, 0x1012, 1, 5); // Status (bits 4 and 5)
        elem(m, 0x1010, 2, 4); // Sine
        eval(m);
        cycle(30);
        return ecu().State == CCPState_Programmed;
    }

    static double quant(const char *name)
    {
        tDDictEntry *e = DDictGetEntry(name);
        return e != nullptr && e->Var != nullptr ? e->GetFunc(e->Var) : NAN;
    }
    static bool reported(const std::string &part)
    {
        for (const std::string &r : Reports)
            if (r.find(part) != std::string::npos) return true;
        return false;
    }
    static tVK_CCP_Ecu &ecu(int i = 0) { return VK_CCP[i]; }
};
