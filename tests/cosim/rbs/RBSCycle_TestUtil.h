// The rest-bus cycle's fixture: an instance on the CAN layer's loopback driver (LoopA and LoopB
// joined in memory), what each interface received recorded, frames pushed into LoopA as if its
// bus had delivered them, and one main-loop cycle in the program's order.
#pragma once

#include "cosim/rbs/RBS_Internal.h"
#include "cosim/canif/CANFrame.h"
#include "cosim/canif/CANIf.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/cosim/rbs/RBS_TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <string>
#include <vector>

namespace {

// What one interface received, recorded by a callback of the test.
struct tSeen {
    unsigned Cycle;
    tCANFD_Msg Msg;
};
std::vector<tSeen> SeenA, SeenB;

int recordA(int, unsigned cycle, tCANFD_Msg *m, void *)
{
    SeenA.push_back({cycle, *m});
    return 1;
}

int recordB(int, unsigned cycle, tCANFD_Msg *m, void *)
{
    SeenB.push_back({cycle, *m});
    return 1;
}

// Every line the log is handed, let on through the log's own path: there warnings meet their
// class's limit (three in 5 s, the fourth the error "Too many warnings") and errors count. A line
// is kept as "<kind>: <text>" (1 a warning, 2 an error).
inline std::vector<std::string> Handed, Problems; // all lines; the warnings and errors
inline int handOn(int, const char *text, int kind)
{
    Handed.push_back(std::to_string(kind) + ": " + (text != nullptr ? text : ""));
    if (kind != LogKind_Info) Problems.push_back(Handed.back());
    return 0;
}

// From here on the log's lines are handed to handOn, the ones before forgotten, the warning
// limit's window begun anew.
inline void handLogLines()
{
    Handed.clear();
    Problems.clear();
    LogOutputHook = handOn;
    LogReset();
}

// How many of the lines handed hold part.
inline size_t handedWith(const std::string &part)
{
    size_t n = 0;
    for (const std::string &l : Handed) n += l.find(part) != std::string::npos;
    return n;
}

class RBSCycle : public RBSFixture {
  protected:
    void *Loop = nullptr;
    int (*LoopPush)(int, const tCANFD_Msg *) = nullptr;
    void (*LoopReset)(void) = nullptr;
    double CarV = 0, UserBrake = -1, TrigQ = 0;
    unsigned Cycle = 0;

    // The CAN interfaces LoopA and LoopB on the loopback library, with their CAN FD data rate
    // or as classic CAN only.
    void openLoopInterfaces(bool fd)
    {
        auto channel = [&](int c, const char *name) {
            std::string lines = "CAN.0.Channel." + std::to_string(c) + " = " + name +
                                "\nCAN.0.Channel." + std::to_string(c) + ".Config = 500000\n";
            if (fd) lines += "CAN.0.Channel." + std::to_string(c) + ".ConfigFD = 2000000\n";
            return lines;
        };
        InfoSetStr(CanEcu, "CANIfParameters",
                   file(fd ? "CANIfParameters" : "CANIfParameters.classic",
                        std::string("#INFOFILE1.1 - Do not remove this line!\n"
                                    "FileIdent = Vantorix-CANIfParameters 2\n"
                                    "CANIf.LibPath = ") +
                            LOOPBACK_PATH + "\nCAN.0 = 0 User\n" + channel(0, "LoopA") +
                            channel(1, "LoopB"))
                       .c_str());
        ASSERT_EQ(CANIf_Param_Get(CanEcu, nullptr), 0);
        ASSERT_EQ(CANIf_Init(), 0);
        ASSERT_EQ(CANIf_Init_Finalize(), 0);
    }

    void SetUp() override
    {
        RBSFixture::SetUp();
        if (HasFatalFailure()) return; // no directory of its own: nothing to write files into
        Loop = dlopen(LOOPBACK_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(Loop, nullptr) << dlerror();
        LoopPush = reinterpret_cast<int (*)(int, const tCANFD_Msg *)>(dlsym(Loop, "LoopTest_Push"));
        LoopReset = reinterpret_cast<void (*)(void)>(dlsym(Loop, "LoopTest_Reset"));
        ASSERT_TRUE(LoopPush && LoopReset);
        LoopReset();
        SeenA.clear();
        SeenB.clear();
        CANIf_Init_First();
        InfoDelete(CanEcu);
        CanEcu = InfoNew();
        ASSERT_NO_FATAL_FAILURE(openLoopInterfaces(true));
        ASSERT_NE(DDefDouble(nullptr, "Car.v", "m/s", &CarV, DDictPlace_None), nullptr);
        ASSERT_NE(DDefDouble(nullptr, "User.Brake", "bar", &UserBrake, DDictPlace_None), nullptr);
        ASSERT_NE(DDefDouble(nullptr, "Trig.Q", "", &TrigQ, DDictPlace_None), nullptr);
        SimCore.CycleCount = 0;
    }

    void TearDown() override
    {
        RBS_Stop();
        RBS_Cleanup();
        nRBS = 0;
        CANIf_Cleanup();
        CANIf_Settings = tCANIf_Settings{};
        InfoDelete(CanEcu);
        CanEcu = nullptr;
        RBSFixture::TearDown();
        if (Loop != nullptr) dlclose(Loop);
    }

    tInfo *CanEcu = nullptr;

    // The instance of the bus and the further lines, mapped and started; the recorders on
    // both interfaces.
    // byECU: the map lines go under the keys of their ECU (as PDU mode needs).
    void start(const std::string &busBody, const std::string &more, const char *type = "CAN", bool byECU = false)
    {
        const std::string cfg = bus(busBody);
        ASSERT_EQ(read(std::string("RBS.0.BusType = ") + type + "\nRBS.0.ConfigFile = " + cfg +
                       "\nRBS.0.DictDefPrefixECU = " + (byECU ? "1" : "0") + "\nRBS.0.CAN_If.0 = LoopA\n" + more),
                  0);
        ASSERT_EQ(RBS_Init(), 0);
        ASSERT_EQ(RBS_DeclQuants(), 0);
        ASSERT_EQ(RBS_MapQuants(), 0);
        ASSERT_EQ(RBS_Start(), 0);
        CANIf_Start("LoopA"); // the test's side of the bus is on in any case
        CANIf_Start("LoopB");
        ASSERT_GE(CANIf_AddCallbackFD(CANIf_GetIfNum("LoopA"), recordA, nullptr), 0);
        ASSERT_GE(CANIf_AddCallbackFD(CANIf_GetIfNum("LoopB"), recordB, nullptr), 0);
    }

    // One main-loop cycle in the order of the program's main loop. countAllocs: the allocations
    // of the instance's phases are counted in TestAllocs (the CAN layer's own are not).
    void cycle(bool countAllocs = false)
    {
        SimCore.CycleCount = Cycle;
        CANIf_In(Cycle);
        TestCountAllocs = countAllocs;
        RBS_In(Cycle);
        RBS_OutMap(Cycle);
        RBS_Out(Cycle);
        TestCountAllocs = false;
        CANIf_Out(Cycle);
        ++Cycle;
    }

    // n cycles, each after send(k) has delivered its frames, the log polled at the cycle's time:
    // a fatal failure where the log would end the run.
    void cyclesPolled(int n, const std::function<void(int)> &send)
    {
        for (int k = 0; k < n; ++k) {
            send(k);
            cycle();
            ASSERT_EQ(LogPoll(Cycle * SimCore.DeltaT), 1) << "at " << Cycle * SimCore.DeltaT << " s";
        }
    }

    // A peer's flood of n cycles, send(k) delivering cycle k's frames, with the log's lines
    // recorded and polled at each cycle's time: no error, never "Too many warnings" (a peer
    // must not end the run), and as many warnings as `warned` (the first of each kind).
    void flood(int n, const std::function<void(int)> &send, size_t warned)
    {
        handLogLines();
        const int errors = Log_nError.load();
        ASSERT_NO_FATAL_FAILURE(cyclesPolled(n, send));
        EXPECT_EQ(Log_nError.load(), errors);
        EXPECT_EQ(handedWith("Too many warnings"), 0u);
        ASSERT_EQ(Problems.size(), warned) << (Problems.empty() ? "" : Problems.front());
    }
    // The test run's end after n faults of a flood, counted in the instance's quantity counter:
    // logged in all and by kind (line, one of the kinds' lines), the count begun anew for the
    // next run, whose first fault (fault() delivering it) is warned again while the quantity
    // counts on.
    void floodEnds(int n, const char *counter, const std::string &line, const std::function<void()> &fault)
    {
        EXPECT_EQ(dictValue(counter), n);
        const size_t warned = Problems.size();
        RBS_TestRun_End();
        EXPECT_EQ(handedWith("RBS 0: " + std::to_string(n) + " faults sent by peers were counted"), 1u);
        EXPECT_EQ(handedWith(line), 1u);
        EXPECT_EQ(LogPeerFaults_Count(&RBS_GetHandle(0)->PeerFaults), 0) << "counted anew in the next run";
        fault();
        cycle();
        EXPECT_EQ(Problems.size(), warned + 1) << "a new run's first is warned again";
        EXPECT_EQ(dictValue(counter), n + 1) << "the instance's count goes on";
        countErrors();
    }

    // A frame as if LoopA's bus had delivered it.
    void deliver(uint32_t id, std::vector<unsigned char> bytes, bool ide = false, bool fdf = false, bool brs = false)
    {
        tCANFD_Msg m{};
        m.Id = id;
        m.IDE = ide;
        m.FDF = fdf;
        m.BRS = brs;
        unsigned dlc = 0;
        while (CAN_DLC2Len(dlc) < bytes.size()) ++dlc;
        m.DLC = dlc & 15;
        memcpy(m.Data, bytes.data(), bytes.size());
        ASSERT_EQ(LoopPush(0, &m), 0);
    }

    // The frames of that identifier seen from cycle `from` on.
    static std::vector<tSeen> withId(const std::vector<tSeen> &seen, uint32_t id, unsigned from = 0)
    {
        std::vector<tSeen> out;
        for (const tSeen &s : seen)
            if (s.Msg.Id == id && s.Cycle >= from) out.push_back(s);
        return out;
    }

    // The PDU of that ECU and name, or with gw its gateway copy.
    static tRBS_PDU *pdu(const char *ecu, const char *name, bool gw = false)
    {
        tRBS *r = RBS_GetHandle(0);
        tRBS_PDU **p = RBS_FindPDUByName(r->ECUs, r->nECUs, ecu, name, gw ? 1 : 0);
        tRBS_PDU *out = p != nullptr ? p[0] : nullptr;
        free(p);
        return out;
    }
};

} // namespace
