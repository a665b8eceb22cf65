// Calibration protocol CCP: the CCP master, as the start-up, the test-run steps and the main loop
// call it. No CCP ECU connection is configured yet: the master takes no message, needs no
// ramp-up cycles and holds no DAQ data. (The XCP master is cosim/xcp.)
#include "cosim/VK_CCP.h"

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
