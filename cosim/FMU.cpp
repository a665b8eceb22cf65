// FMU layer: start-up, clean-up, the registry's proxy look-up, the test-run hooks and the
// plug-in interface file. No FMU import is built yet: no proxy is ever registered, so the layer
// holds nothing, every look-up answers NULL (the registry's caller then reports the kind as
// unknown), and the plug-in interface file lists the model classes without any interface.
#include "cosim/FMU.h"

#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "infofile/Info.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

const int FMU_PlugIFsVersion = 140000; // version 14.0

int FMU_Init()
{
    return 0;
}

int FMU_Cleanup()
{
    return 0;
}

tModelClassDesc *FMU_LookupProxy(unsigned modelClass, const char *kind)
{
    (void)modelClass;
    (void)kind;
    return nullptr;
}

// ---- test run ----

// The layer's settings (debug, logging, direct access) matter only to FMU instances; there are
// none to configure or to end.
void FMU_TestRun_Start(void) {}
void FMU_TestRun_End(void) {}

// ---- plug-in interface file ----

int FMU_WritePlugIFs(const char *path, const char *creator)
{
    tInfo *inf = InfoNew();
    if (!inf) return -1;
    InfoAddLineBehind(inf, nullptr, "");
    InfoAddLineBehind(inf, nullptr, "# !!! Automatically generated file, do not edit !!!");
    InfoAddLineBehind(inf, nullptr, "");
    InfoSetStrF(inf, "FileIdent", "Vantorix-PlugInterfaces %d", 1);
    InfoSetStrF(inf, "FileCreator", "Vantorix %s", creator ? creator : "");
    InfoSetInt(inf, "FileVersion", FMU_PlugIFsVersion);
    InfoAddLineBehind(inf, nullptr, "");

    std::vector<std::string> names;
    for (unsigned c = 1; c <= 60; c++) {
        const char *name = Model_Class2Str(c);
        if (name && *name) names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    std::vector<const char *> lines;
    for (const std::string &n : names) lines.push_back(n.c_str());
    lines.push_back(nullptr);
    InfoSetTxt(inf, "Modelclasses", lines.data());
    InfoAddLineBehind(inf, nullptr, "");
    // No class has a proxy yet, so no class writes its interface variables or keys.

    int rv = PathCreateWOFN(path) == 0 ? InfoWrite(inf, path) : -1;
    if (rv != 0) {
        rv = rv < 0 ? rv : -1;
        LogWarnF(EC_General, "Failed to write file '%s': %s", path, std::strerror(errno));
    }
    InfoDelete(inf);
    return rv;
}

int FMU_PlugIFsOutdated(const char *path)
{
    tInfo *inf = InfoNew();
    if (!inf) return 1;
    tInfoError *errors = nullptr;
    InfoRead(&errors, inf, path); // read errors leave FileVersion missing: outdated
    long long version = 0;
    InfoGetLLongDef(&version, inf, "FileVersion", 0);
    InfoDelete(inf);
    return version < FMU_PlugIFsVersion;
}
