// Vehicle bus simulation: the CAN interface layer, FlexRay, the rest-bus simulation and the
// second bus layer, as the start-up and the main loop call them. No bus is configured yet:
// every call succeeds, sends nothing and receives nothing.
#include "cosim/CANIf.h"
#include "cosim/FC.h"
#include "cosim/RBS.h"
#include "cosim/SIP.h"

// ---- CAN interface layer ----

int CANIf_Init_First(void)
{
    return 0;
}
int CANIf_Param_Get(tInfo *, const char *)
{
    return 0;
}
int CANIf_Init(void)
{
    return 0;
}
int CANIf_Init_Finalize(void)
{
    return 0;
}
int CANIf_In(unsigned)
{
    return 0;
}
int CANIf_Out(unsigned)
{
    return 0;
}
int CANIf_Cleanup(void)
{
    return 0;
}

// ---- FlexRay ----

int FC_Init_First(void)
{
    return 0;
}
int FC_Param_Get(tInfo *, const char *)
{
    return 0;
}
int FC_Init(void)
{
    return 0;
}
int FC_Start(void)
{
    return 0;
}
int FC_In(unsigned)
{
    return 0;
}
int FC_Cleanup(void)
{
    return 0;
}

// ---- rest-bus simulation ----

int RBS_Init_First(void)
{
    return 0;
}
int RBS_Param_Get(tInfo *, const char *)
{
    return 0;
}
int RBS_Init(void)
{
    return 0;
}
int RBS_DeclQuants(void)
{
    return 0;
}
int RBS_MapQuants(void)
{
    return 0;
}
int RBS_Start(void)
{
    return 0;
}
int RBS_In(unsigned)
{
    return 0;
}
int RBS_OutMap(unsigned)
{
    return 0;
}
int RBS_Out(unsigned)
{
    return 0;
}
int RBS_Cleanup(void)
{
    return 0;
}
int RBS_Restart_CleanUp(tInfo *, const char *)
{
    return 0;
}
int RBS_Restart(void)
{
    return 0;
}

// ---- second bus layer ----

int SIP_Init_First(void)
{
    return 0;
}
int SIP_Param_Get(tInfo *, const char *)
{
    return 0;
}
int SIP_Init(void)
{
    return 0;
}
int SIP_DeclQuants(void)
{
    return 0;
}
int SIP_MapQuants(void)
{
    return 0;
}
int SIP_Start(void)
{
    return 0;
}
int SIP_In(unsigned)
{
    return 0;
}
int SIP_OutMap(unsigned)
{
    return 0;
}
int SIP_Out(unsigned)
{
    return 0;
}
int SIP_Cleanup(void)
{
    return 0;
}
