// Version records, application info and configuration info file: the core's constant version
// record, the application's build record printed by "-V", and the keys the core and the
// application put into the configuration info file that the start-up writes once.
#include "core/sim/SimCore_Main.h"

#include "core/rt/BuildInfo.h"
#include "core/rt/Log.h"
#include "core/rt/SysTime.h"
#include "infofile/Info.h"

#include <cstring>
#include <string>
#include <vector>

#if defined(__linux__) && defined(__x86_64__)
#define VTX_ARCH "linux64"
#elif defined(__linux__) && defined(__aarch64__)
#define VTX_ARCH "linux-aarch64"
#elif defined(__linux__)
#define VTX_ARCH "linux"
#else
#define VTX_ARCH "unknown"
#endif

const tSimCoreInfo SimCoreInfo = {
    140000,          // NumVersion
    "14.0",          // Version
    "14.0",          // VersionMatSupp
    "2.3.2",         // VersionZid
    "2.0.2",         // VersionInfo
    "unknown",       // VersionMIO
    "14.0",          // VersionDriver
    "14.0",          // VersionRoad
    "9.1.1",         // VersionTire
    VTX_ARCH,        // Arch
    VTX_BUILD_TIME,  // CompileTime
    VTX_BUILD_USER,  // CompileUser
    VTX_BUILD_HOST,  // CompileSystem
    VTX_BUILD_FLAGS, // CompileFlags
    "1",             // BuildVersion
};

namespace {

constexpr int kMaxIOConfigLines = 41;

const char *str(const char *s)
{
    return s ? s : "";
}

void emptyLine(tInfo *inf)
{
    InfoAddLineBehind(inf, nullptr, "");
}

} // namespace

int App_InfoPrint(void)
{
    const tAppStartInfo &a = AppStartInfo;
    Log("Application.Version       = %s #%s (%s)\n", str(a.AppVersion), str(a.AppBuildVersion),
        SimCoreInfo.Version);
    Log("Application.Compiled      = %s@%s %s\n", str(a.AppCompileUser), str(a.AppCompileSystem),
        str(a.AppCompileTime));
    Log("Application.BuildVersion  = %s\n", str(a.AppBuildVersion));
    Log("Application.CompileTime   = %s\n", str(a.AppCompileTime));
    Log("Application.CompileUser   = %s\n", str(a.AppCompileUser));
    Log("Application.CompileSystem = %s\n", str(a.AppCompileSystem));
    Log("Application.CompileFlags:\n");
    for (const char *const *f = a.AppCompileFlags; f && *f; ++f) Log("\t\t\t%s\n", *f);
    Log("Application.Libs:\n");
    for (const char *const *l = a.AppLibs; l && *l; ++l) Log("\t\t\t%s\n", *l);
    return 0;
}

int App_ExportConfig(void)
{
    tInfo *inf = SimCore.ConfigInf;
    if (inf == nullptr) return 0;
    const tAppStartInfo &a = AppStartInfo;
    InfoSetStr(inf, "Application.Version", str(a.AppVersion));
    InfoSetStr(inf, "Application.BuildVersion", str(a.AppBuildVersion));
    InfoSetStr(inf, "Application.CompileTime", str(a.AppCompileTime));
    InfoSetStr(inf, "Application.CompileUser", str(a.AppCompileUser));
    InfoSetStr(inf, "Application.CompileSystem", str(a.AppCompileSystem));
    if (a.AppCompileFlags) InfoSetTxt(inf, "Application.CompileFlags", a.AppCompileFlags);
    emptyLine(inf);
    if (a.AppLibs) InfoSetTxt(inf, "Application.Libs", a.AppLibs);
    emptyLine(inf);
    InfoSetStr(inf, "Application.Version.Driver",
               SimCore_Driver.QORDrv_LibVersion ? SimCore_Driver.QORDrv_LibVersion
                                                : SimCoreInfo.VersionDriver);
    InfoSetStr(inf, "Application.Version.Road",
               SimCore_Road.RoadLibVersion ? SimCore_Road.RoadLibVersion : SimCoreInfo.VersionRoad);
    emptyLine(inf);

    char buf[256] = "";
    if (SimCore_App.IO_ListNames) SimCore_App.IO_ListNames(buf, 1);
    std::vector<std::string> names;
    for (char *save = nullptr, *w = strtok_r(buf, " \t", &save);
         w && static_cast<int>(names.size()) < kMaxIOConfigLines;
         w = strtok_r(nullptr, " \t", &save))
        names.emplace_back(w);
    std::vector<const char *> lines;
    for (auto &n : names) lines.push_back(n.c_str());
    lines.push_back(nullptr);
    InfoSetTxt(inf, "IO.Configs", lines.data());
    emptyLine(inf);
    return 0;
}

int SimCore_ExportConfig(void)
{
    tInfo *inf = SimCore.ConfigInf;
    if (inf == nullptr) return -1;
    char date[64];
    const int32_t t = static_cast<int32_t>(SimCore.AppStartTime);
    GetLocalDateStr(date, sizeof date, "%Y-%m-%d %H:%M:%S", &t);
    InfoSetStr(inf, "TestRig.StartTime1970Str", date);
    InfoSetLong(inf, "TestRig.StartTime1970", t);
    InfoSetStrF(inf, "Vantorix.Library", "%s %s #%s", SimCoreInfo.Arch, SimCoreInfo.Version,
                SimCoreInfo.BuildVersion);
    InfoSetStrF(inf, "Vantorix.Compiled", "%s@%s %s", SimCoreInfo.CompileUser,
                SimCoreInfo.CompileSystem, SimCoreInfo.CompileTime);
    const char *flags[] = {SimCoreInfo.CompileFlags, nullptr};
    InfoSetTxt(inf, "Vantorix.CompileFlags", flags);
    InfoSetStr(inf, "Vantorix.Version", SimCoreInfo.Version);
    InfoSetStr(inf, "Vantorix.Version.MatSupp", SimCoreInfo.VersionMatSupp);
    InfoSetStr(inf, "Vantorix.Version.Zid", SimCoreInfo.VersionZid);
    InfoSetStr(inf, "Vantorix.Version.Info", SimCoreInfo.VersionInfo);
    InfoSetStr(inf, "Vantorix.Version.MIO", SimCoreInfo.VersionMIO);
    InfoSetStr(inf, "Vantorix.Version.Driver", SimCoreInfo.VersionDriver);
    InfoSetStr(inf, "Vantorix.Version.Road", SimCoreInfo.VersionRoad);
    InfoSetStr(inf, "Vantorix.Version.Tire", SimCoreInfo.VersionTire);
    return 0;
}
