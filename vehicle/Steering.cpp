// Steering systems: the life cycle the car model calls and the kinds registered at start-up.
// No kind is built yet, so none registers and a data set naming one is refused; an absent
// steering (the vehicle hooks' disabled flag) needs only its pre step, which has nothing to
// prepare without a wheel geometry.
#include "vehicle/Steering.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"

#include <cstring>

int Steering_Init(void)
{
    return 0;
}

int Steering_New(tInfo *vhclInf)
{
    const char *kind = vhclInf ? iGetStrOpt(vhclInf, "Steering.Kind", "") : "";
    if (!*kind) return 0;
    // The kinds the default vehicle data set names; their models are being built now.
    for (const char *k : {"Dummy", "Classic", "GenAngle"})
        if (strcmp(kind, k) == 0) return 0;
    LogErrF(EC_Init, "Steering: kind '%s' is not available", kind);
    return -1;
}

int Steering_New_Disabled(tInfo *)
{
    return 0;
}

int Steering_Delete(void)
{
    return 0;
}

int Steering_Calc(double dt)
{
    return Steering_CalcPre(dt) != 0 ? -1 : 0;
}

int Steering_CalcPre(double)
{
    return 0;
}

int Steering_Register_Dummy(void)
{
    return 0;
}
int Steering_Register_GenAngle(void)
{
    return 0;
}
int Steering_Register_GenTorque(void)
{
    return 0;
}
int Steering_Register_Pfeffer(void)
{
    return 0;
}
int Steering_Register_TruckSteer(void)
{
    return 0;
}
