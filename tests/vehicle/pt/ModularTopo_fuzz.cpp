// libFuzzer target of the modular power train's topology reader: any bytes, read as a parameter
// file, must build the component lists and read their connections without crash, leak or
// undefined behaviour; every link read must then transfer within its records, and the walks
// over the links that the assembly makes (the search for shaft cycles, the motors' torque paths
// and the support-torque search) must end, whatever the links (libFuzzer's -timeout finds a
// walk that does not).
#include "core/rt/Log.h"
#include "infofile/Info.h"
#include "tests/common/FuzzLog_TestUtil.h"
#include "vehicle/pt/arch/PT_Modular.h"
#include "vehicle/pt/driveline/PT_Generic.h"

#include <cstddef>
#include <cstdint>

namespace {

struct tSetup {
    tSetup()
    {
        fuzzLogQuietly();
        Powertrain_ModularPT_Init();
    }
};

void transferAll(const tModularPTSchedule &list)
{
    for (int i = 0; i < list.Count; i++) {
        tModularPTLinkList *ll = GetPointerToLinkFromMC(list.Entries[i].Class, list.Entries[i].Id);
        for (int r = 0; r < ll->nInput; r++) SetValue(ll->Input, r);
        for (int r = 0; r < ll->nCfg; r++) SetValue(ll->Cfg, r);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static tSetup setup;
    if (size > 1 << 16) return 0;
    tInfo *inf = InfoNew();
    tInfoError *errs = nullptr;
    InfoReadMem(&errs, inf, reinterpret_cast<const char *>(data), static_cast<int>(size));
    tPTModular &m = MyPTModular;
    for (int mc = 0; mc < PTMC_nSlots; mc++) ModularPT_CopyTable(&m.Proxy[mc], ModularPT_GetProxy(mc));
    if (PT_Modular_CreateSimScheduler(inf, &m.CtrlUnit, "PowerTrain.CtrlUnit") == 0 &&
        PT_Modular_CreateSimScheduler(inf, &m.MechComp, "PowerTrain.MechComp") == 0) {
        PT_Modular_ReadModelConnectionsFromInf(inf, "MechComp");
        PT_Modular_ReadModelConnectionsFromInf(inf, "CtrlUnit");
        transferAll(m.MechComp);
        transferAll(m.CtrlUnit);
        // The counts that the assembly takes from the list, as it does.
        tPTGeneric &g = MyPTGeneric;
        g.nMotor = g.nClutch = g.nGearbox = 0;
        for (int i = 0; i < m.MechComp.Count; i++) {
            const tModularPTComponent &e = m.MechComp.Entries[i];
            if (e.Id < 0) continue;
            g.nMotor += e.Class == PTMC_Motor;
            g.nClutch += e.Class == PTMC_Clutch;
            g.nGearbox += e.Class == PTMC_Gearbox;
        }
        PT_Modular_FindShaftCycles(inf);
        PT_Modular_TorquePaths();
    }
    PT_Modular_Delete(nullptr);
    InfoDelete(inf);
    LogEmpty();
    return 0;
}
