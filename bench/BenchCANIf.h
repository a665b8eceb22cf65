// What the benchmarks of the CAN interfaces share: a CANIfParameters file read, initialised and
// finalised (all that the layer's own benchmark takes); for the adapters', two interfaces of
// one module entry and the timed cycle of interface A sending and B receiving (CANIf_In, the
// sends, CANIf_Out), the global time advancing a millisecond a cycle.
#pragma once

#include "core/dict/DataDict.h"
#include "core/rt/SimCore.h"
#include "cosim/canif/CANIf.h"
#include "infofile/Info.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "bench/BenchCAllocs.h"

namespace {

unsigned Received;
inline int onFrame(int, unsigned, tCAN_Msg *m, void *)
{
    Received += m->Data[0] + 1u;
    return 0;
}
inline int onFrameFD(int, unsigned, tCANFD_Msg *m, void *)
{
    Received += m->Data[63] + 1u;
    return 0;
}

// A CANIfParameters file of the body, read, initialised and finalised; false on failure.
inline bool setUp(const std::string &body)
{
    const std::string path = "/tmp/vtx-canif-bench-" + std::to_string(getpid());
    std::ofstream(path) << "#INFOFILE1.1 - Do not remove this line!\n"
                           "FileIdent = Vantorix-CANIfParameters 2\nCANIf.DeclQuants = 1\n"
                        << body;
    tInfo *ecu = InfoNew();
    InfoSetStr(ecu, "CANIfParameters", path.c_str());
    DDictInit();
    CANIf_Init_First();
    const bool ok =
        CANIf_Param_Get(ecu, nullptr) == 0 && CANIf_Init() == 0 && CANIf_Init_Finalize() == 0;
    InfoDelete(ecu);
    std::filesystem::remove(path);
    return ok;
}

inline void tearDown()
{
    CANIf_Cleanup();
    DDictUninit();
}

// Two interfaces of module entry "<slot> <kind>", classic or FD, A sending and B receiving.
inline std::string twoInterfaces(const char *module, bool fd, const char *config,
                                 const char *configFD)
{
    std::string b = std::string("CAN.0 = ") + module + "\n";
    for (int i = 0; i < 2; ++i) {
        const std::string ch = "CAN.0.Channel." + std::to_string(i);
        b += ch + " = " + (i == 0 ? "A" : "B") + "\n" + ch + ".Config = " + config + "\n";
        if (fd) b += ch + ".ConfigFD = " + configFD + "\n";
    }
    return b;
}

inline void cycle(benchmark::State &state, bool fd, int frames)
{
    CANIf_Start("A");
    CANIf_Start("B");
    if (fd)
        CANIf_AddCallbackFD(1, onFrameFD, nullptr);
    else
        CANIf_AddCallback(1, onFrame, nullptr);
    tCAN_Msg c{};
    c.Id = 0x321;
    c.DLC = 8;
    tCANFD_Msg f{};
    f.Id = 0x321;
    f.FDF = 1;
    f.BRS = 1;
    f.DLC = 15;
    unsigned n = 0;
    long refused = 0;
    countAllAllocs(true);
    for (auto _ : state) {
        TimeGlobal += 0.001; // an SVB controller steps once per time value
        CANIf_In(n);
        for (int k = 0; k < frames; ++k) {
            c.Data[0] = f.Data[63] = static_cast<uint8_t>(k);
            refused += (fd ? CANIf_SendFD(0, 0, &f) : CANIf_Send(0, 0, &c)) != 0;
        }
        CANIf_Out(n++);
    }
    countAllAllocs(false);
    reportAllocsPerCycle(state);
    state.counters["Rx_B"] = CANIf_Mgr.Ifs[1]->Rx;
    state.counters["refused"] = static_cast<double>(refused);
    benchmark::DoNotOptimize(Received);
}

} // namespace
