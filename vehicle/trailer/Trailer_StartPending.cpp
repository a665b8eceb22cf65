// The start conditions of trailers until their own files replace this one: a test run with
// trailers fails its start with a message rather than running with trailers never placed.
#include "vehicle/Trailer.h"

#include "core/rt/Log.h"
#include "vehicle/Vehicle.h"

int Trailer_StaticCond_Calc(void)
{
    if (Vehicle_nTrailer == 0) return 0;
    LogErrF(EC_Init, "Trailer: the start condition of trailers is not built yet");
    return -1;
}

int CarAndTrailer_StaticCond_Calc(void)
{
    return Vehicle_nTrailer > 0 ? -1 : 0;
}
