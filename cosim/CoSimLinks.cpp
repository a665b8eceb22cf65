// Co-simulation links: the distributed simulation, as the start-up, the test-run steps and the
// main loop call it. Not switched on yet: it is ready at once, holds no start, takes no message
// and exchanges nothing. (The ADTF coupling is cosim/ADTF_Init.cpp and cosim/ADTF_Cycle.cpp, the
// ADAS platform link cosim/ADASRP*.cpp.)
#include "cosim/SimNet.h"

// ---- distributed simulation ----

namespace {
tSimNetVhclFunc VhclFunc; // vehicle data-set function; kept for the distributed start
}

int SimNet_ScanCmdLine(int *, char **)
{
    return 0;
}
int SimNet_Init(void)
{
    return 0;
}
int SimNet_Init_Finalize(void)
{
    return 0;
}
int SimNet_WaitForSync(void)
{
    return 0;
}
int SimNet_In(void)
{
    return 0;
}
int SimNet_Out(void)
{
    return 0;
}
int SimNet_Cleanup(void)
{
    VhclFunc = nullptr;
    return 0;
}

int SimNet_TestRun_Start(void)
{
    return 0;
}
void SimNet_TestRun_Start_atEnd(void) {}
int SimNet_TestRun_RampUp(void)
{
    return 1;
}
void SimNet_TestRun_End(void) {}

void SimNet_SetVhclFuncPtr(tSimNetVhclFunc fn)
{
    VhclFunc = fn;
}

int SimNet_DataSet_Vhcl_VK_RVL(tInfo *)
{
    return 0;
}
