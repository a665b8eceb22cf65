// libFuzzer target of the modular power train's assembly over random links: the bytes wire a
// fixed set of mechanical components by the names of their shaft signals (torque, inertia,
// speed, angle, in any direction, a component to itself included); the topology is read and
// the walks of the assembly made over it. Every walk must end (libFuzzer's -timeout finds one
// that does not), and a topology found free of shaft cycles gives torque paths no longer than
// the list. Main thread; one topology per input.
#include "core/rt/Log.h"
#include "infofile/Info.h"
#include "tests/common/FuzzLog_TestUtil.h"
#include "vehicle/pt/arch/PT_Modular.h"
#include "vehicle/pt/driveline/PT_Generic.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct tSetup {
    tSetup()
    {
        fuzzLogQuietly();
        Powertrain_ModularPT_Init();
    }
};

// The mechanical components, in list order (the power supply first, as a topology has it).
const char *const Comps[] = {"PTPowerSupply", "PTEngine",    "PTMotor",     "PTMotor 0",
                             "PTMotor 1",     "PTClutch 0",  "PTClutch 1",  "PTGearbox 0",
                             "PTGearbox 1",   "PTDriveline", "PTFreeEnd 0", "PTUniversalMC 0"};
constexpr int nComps = sizeof Comps / sizeof Comps[0];

// Destination and source names of the shaft signals, and a few others (a name the class does
// not have is refused by the reader, as in a file).
const char *const Dsts[] = {"Trq_in",
                            "TrqShaft_in",
                            "DriveIn.d0.Trq_in",
                            "DriveIn.d1.Trq_in",
                            "Inert_in",
                            "InertShaft_in",
                            "DriveIn.d0.Inert_in",
                            "rotv",
                            "rotv_out",
                            "rot",
                            "rot_out",
                            "Input0"};
const char *const Srcs[] = {
    "Trq_out", "TrqShaft_out",        "Trq", "Inert_out", "InertShaft_out", "Inert", "rotv",
    "rotv_in", "DriveOut.d0.rotv_in", "rot", "rot_in",    "Output0"};
constexpr int nDsts = sizeof Dsts / sizeof Dsts[0], nSrcs = sizeof Srcs / sizeof Srcs[0];

int chainLength(const tModularPTChainNode *c)
{
    int n = 0;
    for (; c != nullptr; c = c->Next) n++;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static tSetup setup;
    if (size > 3 * 256) return 0;
    std::string text;
    for (int c = 0; c < nComps; c++)
        text += "PowerTrain.MechComp." + std::to_string(c) + ".ModelClass = " + Comps[c] + "\n";
    int nInput[nComps] = {};
    for (size_t i = 0; i + 3 <= size; i += 3) {
        const int d = data[i] % nComps, s = data[i + 2] % nComps;
        const char *dst = Dsts[(data[i + 1] >> 4) % nDsts], *src = Srcs[(data[i + 1] & 15) % nSrcs];
        text += "PowerTrain.MechComp." + std::to_string(d) + ".Input." +
                std::to_string(nInput[d]++) + " = " + dst + " " + src + " " + Comps[s] + "\n";
    }
    tInfo *inf = InfoNew();
    tInfoError *errs = nullptr;
    InfoReadMem(&errs, inf, text.c_str(), static_cast<int>(text.size()));
    tPTModular &m = MyPTModular;
    for (int mc = 0; mc < PTMC_nSlots; mc++)
        ModularPT_CopyTable(&m.Proxy[mc], ModularPT_GetProxy(mc));
    if (PT_Modular_CreateSimScheduler(inf, &m.MechComp, "PowerTrain.MechComp") == 0) {
        PT_Modular_ReadModelConnectionsFromInf(inf, "MechComp");
        tPTGeneric &g = MyPTGeneric;
        g.nMotor = 2;
        g.nClutch = 2;
        g.nGearbox = 2;
        const bool cycles = PT_Modular_FindShaftCycles(inf) != 0;
        PT_Modular_TorquePaths();
        // Without a torque cycle a path passes each component once at most.
        if (!cycles)
            for (const tModularPTChainNode *c : {m.ISGChain, m.MotorChain[0], m.MotorChain[1]})
                if (chainLength(c) >= m.MechComp.Count) std::abort();
    }
    PT_Modular_Delete(nullptr);
    InfoDelete(inf);
    LogEmpty();
    return 0;
}
