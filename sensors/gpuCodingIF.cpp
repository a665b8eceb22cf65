// GPU coding interface: reads the names of the user library and of its cluster entry points
// that a GPU-sensor program runs for a sensor cluster, and checks their lengths. The program
// loads nothing itself; the names go to the GPU-sensor program in the cluster set-up.
#include "sensors/gpuCodingIF.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Reads the mandatory entry-point name prefix + sfx into buf; 0, or -1 after an error.
int readFuncName(tInfo *inf, const char *prefix, const char *sfx, const char *name, char *buf)
{
    std::string key = std::string(prefix) + sfx;
    int nErr = GetInfoErrorCount();
    const char *value = iGetStr(inf, key.c_str()); // a missing key is reported by the reader
    if (!value || GetInfoErrorCount() != nErr) return -1;
    if (std::strlen(value) >= gpuCodingIF_FuncNameSize) {
        LogErrF(EC_Init, "%s: Expert parameter FuncName %s not valid", name, value);
        return -1;
    }
    std::strcpy(buf, value);
    return 0;
}

} // namespace

int gpuCodingIF_ReadParamCluster(tInfo *inf, const char *prefix, const char *name, char *libName,
                                 char *funcInit, char *funcCleanUp, unsigned char *active)
{
    *active = 0;
    libName[0] = funcInit[0] = funcCleanUp[0] = '\0';
    if (!prefix) prefix = "";
    if (!name) name = prefix;

    std::string key = std::string(prefix) + ".GPUCoding.LibName";
    const char *lib = inf ? iGetStrOpt(inf, key.c_str(), "") : "";
    if (!*lib) return 0; // no user code for the cluster
    *active = 1;

    std::string path = lib;
    const char *project = SimCore.ProjectDir;
    if (lib[0] != '/' && project && *project) path = std::string(project) + "/" + lib;
    if (path.size() >= gpuCodingIF_LibNameSize) {
        LogErrF(EC_Init,
                "%s: Expert parameter GPUCoding.LibName \"%s\" exceeds the character limit", name,
                path.c_str());
        return -1;
    }
    std::strcpy(libName, path.c_str());

    if (readFuncName(inf, prefix, ".GPUCoding.FuncNameClusterInit", name, funcInit) != 0) return -1;
    if (readFuncName(inf, prefix, ".GPUCoding.FuncNameClusterCleanUp", name, funcCleanUp) != 0)
        return -1;
    return 0;
}
