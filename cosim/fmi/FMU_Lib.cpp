// The platform binary of a fetched FMU: loaded on its first use and shared by all instances of
// the FMU, with every FMI entry point of its version resolved by name (an FMU that lacks one is
// not used). On Linux the binary is opened by its absolute path with RTLD_NOW | RTLD_LOCAL; the
// libraries it depends on are found through its own run path ($ORIGIN). Runs in the thread
// that creates and deletes instances; loads must not run concurrently.
#include "cosim/fmi/FMU_Internal.h"

#include "core/rt/EnvUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Longest entry-point name looked up.
constexpr size_t MaxSymbolName = 255;

const char *const FMI1Names[FMU_nFMI1Funcs] = {
    "fmiGetVersion",   "fmiInstantiateSlave", "fmiInitializeSlave", "fmiTerminateSlave",
    "fmiFreeSlaveInstance", "fmiDoStep",      "fmiCancelStep",      "fmiGetReal",
    "fmiSetReal",      "fmiGetInteger",       "fmiSetInteger",      "fmiGetBoolean",
    "fmiSetBoolean",   "fmiGetString",        "fmiSetString"};
const char *const FMI2Names[] = {"GetVersion", "Instantiate", "SetupExperiment", "EnterInitializationMode",
                                 "ExitInitializationMode", "Terminate", "FreeInstance", "DoStep",
                                 "CancelStep", "GetReal", "SetReal", "GetInteger", "SetInteger",
                                 "GetBoolean", "SetBoolean", "GetString", "SetString"};
static_assert(sizeof(FMI2Names) / sizeof(FMI2Names[0]) == sizeof(tFMI2Funcs) / sizeof(void *),
              "one name per entry point of the FMI 2.0 table");
const char *const FMI3Names[] = {
    "GetVersion", "InstantiateCoSimulation", "InstantiateScheduledExecution",
    "EnterInitializationMode", "ExitInitializationMode", "EnterEventMode", "EnterStepMode",
    "UpdateDiscreteStates", "Terminate", "Reset", "FreeInstance", "DoStep",
    "ActivateModelPartition", "GetFloat32", "SetFloat32", "GetFloat64", "SetFloat64", "GetInt8",
    "SetInt8", "GetInt16", "SetInt16", "GetInt32", "SetInt32", "GetInt64", "SetInt64", "GetUInt8",
    "SetUInt8", "GetUInt16", "SetUInt16", "GetUInt32", "SetUInt32", "GetUInt64", "SetUInt64",
    "GetBoolean", "SetBoolean", "GetString", "SetString", "GetBinary", "SetBinary", "GetClock",
    "SetClock", "SetIntervalDecimal", "SetIntervalFraction", "GetIntervalDecimal",
    "GetIntervalFraction", "GetShiftDecimal", "GetShiftFraction"};
static_assert(sizeof(FMI3Names) / sizeof(FMI3Names[0]) == FMU_nFMI3Funcs,
              "one name per entry point of the FMI 3.0 table");

// One entry point by its base name, in the forms the version allows (FMI 2.0 and 3.0: the plain
// name first, then the one prefixed with the model identifier). NULL after logging.
void *fmu_symbol(tFMU *fmu, const char *base)
{
    std::string names[2];
    int n = 0;
    const char *id = fmu->modelIdentifier.c_str();
    if (FMU_Is1x(fmu->fmiVersion)) {
        names[n++] = std::string(id) + "_" + base;
    } else {
        const char *pre = FMU_Is2x(fmu->fmiVersion) ? "fmi2" : "fmi3";
        names[n++] = std::string(pre) + base;
        names[n++] = std::string(id) + "_" + pre + base;
    }
    for (int i = 0; i < n; ++i) {
        if (names[i].size() > MaxSymbolName) {
            LogErrF(EC_Init, "FMU '%s': Library symbol name of %zu characters (at most %zu): '%.64s...'",
                    fmu->name.c_str(), names[i].size(), MaxSymbolName, names[i].c_str());
            return nullptr;
        }
        if (void *p = VK_GetSymbol(fmu->lib, names[i].c_str())) return p;
    }
    LogErrF(EC_Init, "FMU '%s': Missing library symbol '%s'", id, names[n - 1].c_str());
    return nullptr;
}

bool resolveAll(tFMU *fmu)
{
    if (FMU_Is1x(fmu->fmiVersion)) {
        void **slot = reinterpret_cast<void **>(&fmu->fmi1);
        for (int i = 0; i < FMU_nFMI1Funcs; ++i)
            if ((slot[i] = fmu_symbol(fmu, FMI1Names[i])) == nullptr) return false;
        return true;
    }
    if (FMU_Is2x(fmu->fmiVersion)) {
        void **slot = reinterpret_cast<void **>(&fmu->fmi2);
        for (size_t i = 0; i < sizeof(FMI2Names) / sizeof(FMI2Names[0]); ++i)
            if ((slot[i] = fmu_symbol(fmu, FMI2Names[i])) == nullptr) return false;
        return true;
    }
    void **slot = reinterpret_cast<void **>(&fmu->fmi3);
    for (int i = 0; i < FMU_nFMI3Funcs; ++i)
        if ((slot[i] = fmu_symbol(fmu, FMI3Names[i])) == nullptr) return false;
    return true;
}

} // namespace

const char *fmu_platform_dir(int fmiVersion)
{
    return FMU_Is3x(fmiVersion) ? "x86_64-linux" : "linux64";
}

int FMU_LoadLibrary(tFMU *fmu)
{
    if (fmu->libRefCount > 0) {
        fmu->libRefCount++;
        return 0;
    }
    fmu_Debug("load shared library %s\n", fmu->binPath.c_str());
    // By its absolute path: a bare file name would also be looked for on the system's path.
    std::string path = fmu->binPath;
    if (!PathIsAbsolute(path.c_str()))
        path = PathJoin(2, SimCore.ProjectDir != nullptr ? SimCore.ProjectDir : "", path.c_str());
    path = PathNormalize(path.c_str());
    fmu->lib = VK_LoadLibrary(path.c_str());
    if (fmu->lib == nullptr) {
        LogErrF(EC_Init, "FMU '%s': %s\n", fmu->name.c_str(), VK_LoadingErrMsg());
        return -1;
    }
    if (!resolveAll(fmu)) {
        VK_UnloadLibrary(fmu->lib);
        fmu->lib = nullptr;
        return -1;
    }
    fmu->libRefCount = 1;
    return 0;
}

void FMU_UnloadLibrary(tFMU *fmu)
{
    if (fmu->libRefCount <= 0) {
        LogErrF(EC_Init, "FMU '%s': Internal error, library alread unloaded", fmu->name.c_str());
        return;
    }
    if (--fmu->libRefCount == 0) {
        fmu_Debug("unload shared library %s\n", fmu->binPath.c_str());
        VK_UnloadLibrary(fmu->lib);
        fmu->lib = nullptr;
    }
}
