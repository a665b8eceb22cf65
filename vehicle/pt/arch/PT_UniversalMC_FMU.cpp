// FMU proxy of the universal model class (class 20): an FMU serves a user's component of the
// modular power train with its 128 inputs and outputs; the instance's parameter values of the
// plug-in info file ("PowerTrain.UniversalMC.<n>.Param.Value.<i>") reach it as the parameters
// "CfgIF.Output<i>". It steps with the power train's own step size. New and Delete in the
// test-run start and end threads; Calc in the power train's sub-step.
#include "vehicle/pt/arch/PT_Modular.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "cosim/fmi/FMU.h"
#include "cosim/fmi/FMUSlave.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace {

const char *const Prefix = "PowerTrain.UniversalMC";

// An instance's values: the parameter values (Output) and what the configuration record holds
// in front of them (Input), copied at New.
struct tUMCCtx {
    double Output[PT_UMC_nIO];
    double Input[PT_UMC_nIO];
};

void *fmu_New(tInfo *inf, tPTUniversalMCCfgIF *cfg, const char *kindKey, const char *idx)
{
    tFMU *fmu = FMU_LookupFetchedKind(inf, ModelClass_UniversalMC, kindKey, Prefix);
    if (fmu == nullptr) return nullptr;
    char keyPrefix[64];
    snprintf(keyPrefix, sizeof keyPrefix, "%s.%s", Prefix, idx != nullptr ? idx : "");
    if (UniversalMC_GetCfgIF(FMU_GetPluginfo(fmu), cfg, FMU_GetName(fmu), keyPrefix) != 0)
        return nullptr;
    tFMUSlave *s = FMUSlave_New(fmu, nullptr, Prefix, inf, powerTrain.FMUStep);
    if (s == nullptr) return nullptr;
    auto *ctx = static_cast<tUMCCtx *>(::operator new(sizeof(tUMCCtx), std::nothrow));
    if (ctx == nullptr) {
        LogErrF(EC_Init, "UniversalMC: Out of memory.");
        return s;
    }
    FMUSlave_SetContext(s, ctx);
    char name[32];
    for (int i = 0; i < PT_UMC_nIO; ++i) {
        ctx->Output[i] = cfg->Output[i];
        ctx->Input[i] = cfg->Input[i];
        snprintf(name, sizeof name, "CfgIF.Output%d", i);
        FMUSlave_SetAddr(s, name, &ctx->Output[i]);
        snprintf(name, sizeof name, "CfgIF.Input%d", i);
        FMUSlave_SetAddr(s, name, &ctx->Input[i]);
    }
    return s;
}

int fmu_Calc(void *instance, tPTUniversalMCIF *IF, double dt)
{
    return FMUSlave_ProxyCalc(static_cast<tFMUSlave *>(instance), IF, dt);
}

void fmu_Delete(void *instance)
{
    FMUSlave_DeleteWithContext(static_cast<tFMUSlave *>(instance));
}

} // namespace

int UniversalMC_Register_FMU(void)
{
    const int c = ModelClass_UniversalMC;
    if (FMU_GetProxy(c)->registered) return 0;
    tModelClassDesc d{};
    d.New = Model_Op(fmu_New);
    d.Calc = Model_Op(fmu_Calc);
    d.Delete = Model_Op(fmu_Delete);
    FMU_RegisterProxy(c, &d);
    char name[32];
    for (int i = 0; i < PT_UMC_nIO; ++i) {
        snprintf(name, sizeof name, "CfgIF.Input%i", i);
        FMU_AddParam(c, name, "", DDict_Double, nullptr, 0);
        snprintf(name, sizeof name, "CfgIF.Output%i", i);
        FMU_AddParam(c, name, "", DDict_Double, nullptr, 0);
    }
    for (int i = 0; i < PT_UMC_nIO; ++i) {
        snprintf(name, sizeof name, "Input%i", i);
        FMU_AddInput(c, name, "", DDict_Double, nullptr,
                     (int)(offsetof(tPTUniversalMCIF, Input) + i * sizeof(double)));
        snprintf(name, sizeof name, "Output%i", i);
        FMU_AddOutput(c, name, "", DDict_Double, nullptr,
                      (int)(offsetof(tPTUniversalMCIF, Output) + i * sizeof(double)));
    }
    FMU_AddConfigStr(c, "PowerTrain.UniversalMC.Param.Value.0",
                     "Specify Output 0...N of the UniversalMC.", "", nullptr);
    FMU_AddConfigStr(c, "PowerTrain.UniversalMC.Param.Map1D.0",
                     "Specify Output 1D Map 0...N of the UniversalMC.", "", nullptr);
    FMU_AddConfigStr(c, "PowerTrain.UniversalMC.Param.Map2D.0",
                     "Specify Output 2D Map 0...N of the UniversalMC.", "", nullptr);
    return 0;
}
