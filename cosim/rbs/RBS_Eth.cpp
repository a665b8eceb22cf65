// Ethernet part of the rest-bus simulation: the entry points and their fixed results.
#include "cosim/rbs/RBS.h"

// ---- nothing ----

void RBS_Init_FirstEth(...) {}
void RBS_InEth(...) {}
void RBS_CleanupEth(...) {}
void RBS_DeleteEth(...) {}
void FreeRBS_EthParam(...) {}

// ---- 0 ----

int RBS_Param_GetEth(...)
{
    return 0;
}
int RBS_InitEth(...)
{
    return 0;
}
int RBS_StartEth(...)
{
    return 0;
}
int RBS_StopEth(...)
{
    return 0;
}
int RBS_OutMapEth(...)
{
    return 0;
}
int RBS_OutFrameEth(...)
{
    return 0;
}
int RBS_SendEthOut(...)
{
    return 0;
}
int isRxFrameEth(...)
{
    return 0;
}
int isTxFrameEth(...)
{
    return 0;
}
int isGwFrameEth(...)
{
    return 0;
}
