// The core's global records, and the bridge that carries the system libraries' messages into
// the program's log. The simulation core's start-up gives the records their start values.
#include "SimCore.h"

#include "Log.h"

tSimCore SimCore;
tSimCoreData simCore;
tAppStartInfo AppStartInfo;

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
