// Co-simulation links: the ADTF coupling, the ADAS platform link and the distributed
// simulation, as the start-up, the test-run steps and the main loop call them. None is
// switched on yet: each is ready at once, holds no start, takes no message and exchanges
// nothing.
#include "cosim/ADASRP.h"
#include "cosim/ADTF.h"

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
