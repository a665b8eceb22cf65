// FMU proxy of a coupling inside a drive line (class PTGenCoupling), one per coupling: the
// torque on the cage and the speed difference in, the coupling torque out (tPTGenCouplingIF);
// its position and the coupling type of the FMU's plug-in info file (Coupling_GetCfgOutIF,
// "PowerTrain.DL.Cpl.CplType") reach it as parameters. The coupling's name is its parameter
// prefix. Power-train step size. New and Delete in the test-run start and end threads, Calc
// in the drive line's step.
#include "vehicle/pt/fmu/PT_FMU.h"

#include "core/rt/Model.h"
#include "vehicle/pt/driveline/DL_Generic.h"
#include "vehicle/pt/fmu/PT_FMU_Internal.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

namespace {

using namespace ptfmu;
using R = tPTGenCouplingIF;

const tFMUField Cfg[] = {{"CplPos", "", I, PTFMU_OFF(tDLCplCfgIF, CplPos)},
                         {"CplType", "", I, PTFMU_OFF(tDLCplCfgIF, CplType)}};
const tFMUField Inputs[] = {{"Trq_Ext2Cage", "Nm", D, PTFMU_OFF(R, Trq_Ext2Cage)},
                            {"drotv_A2B", "rad/s", D, PTFMU_OFF(R, drotv_A2B)}};
const tFMUField Outputs[] = {{"Trq_A2B", "Nm", D, PTFMU_OFF(R, Trq_A2B)}};

void params(const tGroup &g)
{
    group(g, "CfgIF.", "", 0, Cfg);
}

// name: the coupling's name, its parameter prefix.
void *fmu_New(tInfo *inf, tDLCplCfgIF *cfg, const char *kindKey, const char *name)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_PTGenCoupling, kindKey, name);
    if (fmu == nullptr ||
        Coupling_GetCfgOutIF(FMU_GetPluginfo(fmu), cfg, FMU_GetName(fmu), "PowerTrain.DL.Cpl") != 0)
        return nullptr;
    return FMUSlave_NewWithCopy(fmu, name, inf, powerTrain.FMUStep, cfg, sizeof *cfg,
                                "Coupling: Out of memory.", bindWith<params>);
}

} // namespace

int PTGenCoupling_Register_FMU(void)
{
    const int c = ModelClass_PTGenCoupling;
    if (FMUSlave_RegisterProxy(c, Model_Op(fmu_New), Model_Op(FMUSlave_CalcProxy<R>))) return 0;
    FMU_DeferFields(c, [](int c) {
        addParams(c, params);
        FMU_AddFields(c, In, "", "", 0, Inputs);
        FMU_AddFields(c, Out, "", "", 0, Outputs);
        FMU_AddConfigStr(c, "PowerTrain.DL.Cpl.CplType", "Apecifies the coupling type.",
                         "Following coupling types are supported:", "Unknown, NotLockable, Lockable, FullyActive",
                         nullptr);
    });
    return 0;
}
