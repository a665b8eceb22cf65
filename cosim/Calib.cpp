// Calibration protocols: the XCP and CCP masters, as the start-up, the test-run steps and the
// main loop call them. No ECU connection is configured yet: the masters take no message, need
// no ramp-up cycles and hold no DAQ data, so the result storage never waits for them.
#include "cosim/VK_CCP.h"
#include "cosim/VK_XCP.h"

// ---- XCP master ----

int VK_XCP_Init_First(void *)
{
    return 0;
}
int VK_XCP_Init(void)
{
    return 0;
}
int VK_XCP_DeclQuants(void)
{
    return 0;
}
int VK_XCP_Param_Get(tInfo *, const char *)
{
    return 0;
}
int VK_XCP_End(void)
{
    return 0;
}
int VK_XCP_Cleanup(void)
{
    return 0;
}
int VK_XCP_TestRun_Start(tInfo *, const char *)
{
    return 0;
}
int VK_XCP_TestRun_End(void)
{
    return 0;
}
int VK_XCP_In(void)
{
    return 0;
}
int VK_XCP_Calc(void)
{
    return 0;
}
int VK_XCP_Out(unsigned)
{
    return 0;
}
int VK_XCP_ZidMsg_Eval(int, const char *, int)
{
    return -1;
}
int VK_XCP_ZidMsg_Send(double, uint64_t)
{
    return 0;
}

// ---- CCP master ----

int VK_CCP_Init_First(void *)
{
    return 0;
}
int VK_CCP_Init(void)
{
    return 0;
}
int VK_CCP_DeclQuants(void)
{
    return 0;
}
int VK_CCP_Param_Get(tInfo *, const char *)
{
    return 0;
}
int VK_CCP_End(void)
{
    return 0;
}
int VK_CCP_Cleanup(void)
{
    return 0;
}
int VK_CCP_TestRun_Start(tInfo *, const char *)
{
    return 0;
}
int VK_CCP_TestRun_End(void)
{
    return 0;
}
int VK_CCP_In(void)
{
    return 0;
}
int VK_CCP_Calc(void)
{
    return 0;
}
int VK_CCP_Out(unsigned)
{
    return 0;
}
int VK_CCP_ZidMsg_Eval(int, const char *, int)
{
    return -1;
}
int VK_CCP_ZidMsg_Send(double, uint64_t)
{
    return 0;
}

// ---- DAQ data of the result storage ----

int VK_XCP_DStoreStop(void)
{
    return 0;
}
int VK_XCP_DStoreSync(void)
{
    return 1;
}
