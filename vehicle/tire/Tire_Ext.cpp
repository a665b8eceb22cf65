// Shared helpers of the adapters to outside tire libraries: quantity prefixes and library paths.
// Test-run start thread.
#include "vehicle/tire/Tire_Ext.h"

#include "core/num/ObjectId.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/records/TireNo.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Turns wheel numbers, parameter text and environment values into the names, paths and units that
// outside tire libraries take; a path given as a parameter wins, and only the fallback to the
// installation folder maps the library name.
std::string TireExt_QuantPrefix(const char *kind, int tireNo, int twin)
{
    const char *tw = twin ? ".Twin" : "";
    char pre[128];
    if (TireNo_VhclClass_Id(tireNo) == 4) {
        char tr[ObjId_NameSize];
        Gen_No2Prefix(tr, sizeof tr, ObjIdType_Trailer, Tire_No2VhclNo(tireNo), ObjIdPrefix_ShortCap);
        snprintf(pre, sizeof pre, "%s.%s.%s%s.", kind, tr, Tire_TireNo_Str(tireNo), tw);
    } else {
        snprintf(pre, sizeof pre, "%s.%s%s.", kind, Tire_TireNo_Str(tireNo), tw);
    }
    return pre;
}

std::string TireExt_SharedLibName(const char *dllName)
{
    std::string n = dllName != nullptr ? dllName : "";
    const size_t l = n.size();
    // The ending is matched in either case, and something must stand before it: "abc.DLL" has 7
    // characters, so the first 3 give "libabc.so", while a bare ".dll" is kept as it is.
    if (l > 4 && strcasecmp(n.c_str() + l - 4, ".dll") == 0) return "lib" + n.substr(0, l - 4) + ".so";
    return n;
}

std::string TireExt_LibPath(const char *simParamPath, const char *dllName)
{
    if (simParamPath != nullptr && simParamPath[0] != '\0')
        return PathJoin(2, SimCore.ProjectDir != nullptr ? SimCore.ProjectDir : "", simParamPath);
    return PathJoin(3, SimCore.InstallDir != nullptr ? SimCore.InstallDir : "", "lib",
                    TireExt_SharedLibName(dllName).c_str());
}

void TireExt_Debug(int on, const char *fmt, ...)
{
    if (!on) return;
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // The finished text goes through "%s", so a percent sign in it is not read as a format again;
    // text beyond 1023 characters is cut.
    Log("%s", text);
}

double TireExt_AmbientC(void)
{
    return Env.Temperature - 273.15;
}
