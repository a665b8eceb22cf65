// Co-simulation links: the ADTF coupling, the ADAS platform link and the distributed
// simulation, as the start-up, the test-run steps and the main loop call them. None is
// switched on yet: each is ready at once, holds no start, takes no message and exchanges
// nothing.
#include "cosim/ADASRP.h"
#include "cosim/ADTF.h"
#include "cosim/SimNet.h"

// ---- ADTF coupling ----

int ADTF_Init(void)
{
    return 0;
}
int ADTF_In(void)
{
    return 0;
}
int ADTF_Out(void)
{
    return 0;
}
int ADTF_IsReady(void)
{
    return 1;
}
int ADTF_UpdateMapping(void)
{
    return 0;
}
int ADTF_ZidMsg_Eval(int, const char *, int)
{
    return -1;
}
int ADTF_ZidMsg_Send(void)
{
    return 0;
}
int ADTF_End(void)
{
    return 0;
}
int ADTF_Cleanup(void)
{
    return 0;
}

// ---- ADAS platform link ----

int ADASRP_StartClient(void)
{
    return 0;
}
int ADASRP_CheckReady(void)
{
    return 0;
}
int ADASRP_Receive(void)
{
    return 0;
}
int ADASRP_Send(void)
{
    return 0;
}
int ADASRP_StopClient(void)
{
    return 0;
}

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
