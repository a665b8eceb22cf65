// Driver model library: what the core asks of it. The library is not built in yet: no driver
// model runs, so no adaption runs either.
#include "driver/maneuver/Driver.h"

#include "core/rt/InfoUtils.h"

const char QORDrv_LibVersion[] = "14.0";

int Driver_Init_Finalize(void)
{
    return 0;
}

void Driver_GetVersions(int *ifVersion, int *paramVersion)
{
    // Versions of the library's interface and parameter format; 0: no library present.
    if (ifVersion) *ifVersion = 0;
    if (paramVersion) *paramVersion = 0;
}

int Driver_GetAdaptPhase(void)
{
    return 0;
}

int Driver_Prm_IsAdaptionTestRun(tInfo *)
{
    return 0;
}
