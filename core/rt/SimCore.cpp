// The core's global records and their small accessors (identifier, vehicle class, start-time
// functions, thread mode, the list of active options, the text-joining helper), and the bridge
// that carries the system libraries' messages into the program's log. The simulation core's
// start-up gives the records their start values.
#include "core/rt/SimCore.h"

#include "core/rt/Log.h"
#include "core/rt/SysTime.h"
#include "core/rt/VKThread.h"
#include "infofile/Info.h"

#include <cstdlib>
#include <cstring>

// Defines the global records shared by the modules, plus helpers that read or change single fields
// of them. SimCore and simCore have static storage and so start zeroed: the option list begins
// with no array and the identifier as null. The setters copy the texts they keep and free what
// they replace, while the option functions work together on one growing array inside simCore.
// Nothing here takes a lock.
tSimCore SimCore;
tSimCoreData simCore;
tAppStartInfo AppStartInfo;

double TimeGlobal;
double DeltaT;

// Both pointers have a valid target from program load, so they can be called before start-up has
// run. The setters below return the previous function, which lets a caller restore it later.
int64_t (*SimCore_GetAppStartTime)(void) = SysGetTime1970;
int64_t (*SimCore_GetTestRunStartTime)(void) = SysGetTime1970;

namespace {

constexpr int kCatBufSize = 4096;

// The position is the flag's index, so the order must match the SCLog_ constants: SCLog_PathMap is
// the last, at index 15.
const char *const LogFlagNames[SimCore_nLogFlags] = {
    "SCState", "DataPools", "VhclReload", "SyncVDS", "SyncCameraRSI", "Anim",
    "AnmWait", "GPUSensor", "InfoParam",  "Traffic", "TrfSmartGen",   "Powertrain",
    "ManCtrl", "DrivMan",   "Driver",     "PathMap"};

} // namespace

int CoreLibsLog2VKLog(int kind, const char *format, va_list ap)
{
    switch (kind) {
    case 2:
        LogVariadic(LogKind_Warn, EC_General, format, ap);
        break;
    case 3:
        LogVariadic(LogKind_Err, EC_General, format, ap);
        break;
    default:
        LogVariadic(LogKind_Info, 0, format, ap);
        break;
    }
    return 0;
}

const char *SimCore_LogFlag_Str(int flag)
{
    return flag >= 0 && flag < SimCore_nLogFlags ? LogFlagNames[flag] : nullptr;
}

tSimCoreTimeFunc SimCore_SetFct_GetAppStartTime(tSimCoreTimeFunc fn)
{
    tSimCoreTimeFunc old = SimCore_GetAppStartTime;
    SimCore_GetAppStartTime = fn;
    return old;
}

tSimCoreTimeFunc SimCore_SetFct_GetTestRunStartTime(tSimCoreTimeFunc fn)
{
    tSimCoreTimeFunc old = SimCore_GetTestRunStartTime;
    SimCore_GetTestRunStartTime = fn;
    return old;
}

void SimCore_SetIdentifier(const char *id)
{
    if (id == nullptr) return;
    // Copying before the free keeps the old identifier when memory runs out, and lets id be
    // SimCore.Identifier itself.
    char *copy = strdup(id);
    if (copy == nullptr) return;
    free(SimCore.Identifier);
    SimCore.Identifier = copy;
}

void SimCore_SetVhclClass(int vhclClass)
{
    SimCore.VhclClass = vhclClass;
}

const char *SimCore_VhclClass_Str(int vhclClass)
{
    switch (vhclClass) {
    case VhclClass_Car:
        return "Car";
    case VhclClass_MCycle:
        return "MCycle";
    case VhclClass_Truck:
        return "Truck";
    case VhclClass_Trailer:
        return "Trailer";
    default:
        return "Generic";
    }
}

void SimCore_SetMultiThreadMode(int mode)
{
    if (VK_RT_active) return; // real-time mode keeps its thread set-up
    for (int kind : {VKTh_Main, VKTh_Logging, VKTh_DStore, VKTh_SimStart, VKTh_SimEnd})
        VKTh_AttribSet(kind, VKTh_Attr_MultiThread, mode);
}

void SimCore_ZidMsg_ForceSend(void)
{
    simCore.ZidForceSend = 1;
}

int SimCore_Option_Add(const char *name)
{
    if (name == nullptr) return 0;
    // The closing NULL needs a slot of its own, so the list grows when the count reaches it.
    if (simCore.OptionCount + 1 >= simCore.OptionCapacity) {
        // Starts at 8 and doubles: seven names and the closing NULL fill 8 slots, so the eighth
        // name (7 + 1 >= 8) raises the capacity to 16. A failed realloc leaves the old array and
        // capacity in force.
        int capacity = simCore.OptionCapacity > 0 ? simCore.OptionCapacity * 2 : 8;
        while (simCore.OptionCount + 1 >= capacity) capacity *= 2;
        auto grown = static_cast<char **>(realloc(simCore.Options, capacity * sizeof(char *)));
        if (grown == nullptr) return 0;
        simCore.Options = grown;
        simCore.OptionCapacity = capacity;
    }
    // The count moves only once the copy exists, so a failed strdup adds no entry.
    char *copy = strdup(name);
    if (copy == nullptr) return 0;
    simCore.Options[simCore.OptionCount++] = copy;
    simCore.Options[simCore.OptionCount] = nullptr;
    return 0;
}

int SimCore_Option_Check(const char *name)
{
    if (name == nullptr) return 0;
    for (int i = 0; i < simCore.OptionCount; ++i)
        if (strcmp(simCore.Options[i], name) == 0) return 1;
    return 0;
}

int SimCore_Option_Cleanup(void)
{
    for (int i = 0; i < simCore.OptionCount; ++i) free(simCore.Options[i]);
    free(simCore.Options);
    // Pointer, count and capacity are reset together, so a later Add allocates afresh and Check
    // finds nothing.
    simCore.Options = nullptr;
    simCore.OptionCount = 0;
    simCore.OptionCapacity = 0;
    return 0;
}

char *SimCore_cat(const char *a, const char *b)
{
    static char buf[kCatBufSize];
    size_t n = 0;
    for (const char *s : {a, b}) {
        if (s == nullptr) continue;
        size_t len = strlen(s);
        // Keeps one byte for the terminator: with n at 4000, at most 95 more bytes are taken. As n
        // never exceeds 4095, the unsigned subtraction cannot wrap.
        if (len > sizeof buf - 1 - n) len = sizeof buf - 1 - n;
        // Passing an earlier result as a allows chained joins; b must not point into buf, because
        // a is written first.
        memmove(buf + n, s, len); // a may point into buf
        n += len;
    }
    buf[n] = '\0';
    return buf;
}

int SimCore_AddQuantsSelected(const char *name)
{
    if (name == nullptr || SimCore.SimParam == nullptr) return 0;
    char *list = InfoFetchStr(SimCore.SimParam, "DataDict.AddQuants", ' ');
    if (list == nullptr) return 0;
    int found = 0;
    // strtok_r cuts the fetched text in place, which is why list is freed only after the loop.
    // Whole words are compared, so "Car" does not match an entry "Cars".
    for (char *save = nullptr, *w = strtok_r(list, " \t\n", &save); w && !found;
         w = strtok_r(nullptr, " \t\n", &save))
        found = strcmp(w, "*") == 0 || strcmp(w, name) == 0;
    free(list);
    return found;
}
