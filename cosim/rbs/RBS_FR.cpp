// FlexRay part of the rest-bus simulation: the entry points and their fixed results.
#include "cosim/rbs/RBS.h"

// ---- nothing ----

void RBS_Init_FirstFR(...) {}
void RBS_InFR(...) {}
void RBS_MapFrameBuffersFR(...) {}
void RBS_CleanupFR(...) {}
void RBS_DeleteFR(...) {}

// ---- 0 ----

int RBS_Param_GetFR(...)
{
    return 0;
}
int RBS_InitFR(...)
{
    return 0;
}
int RBS_StartFR(...)
{
    return 0;
}
int RBS_StopFR(...)
{
    return 0;
}
int RBS_OutMapFR(...)
{
    return 0;
}
int RBS_OutFrameFR(...)
{
    return 0;
}
int RBS_Register_HookFuncFR(...)
{
    return 0;
}
int RBS_GwRouteUnknownFrameFR(...)
{
    return 0;
}
int isRxFrameFR(...)
{
    return 0;
}
int isTxFrameFR(...)
{
    return 0;
}
int isGwFrameFR(...)
{
    return 0;
}

// ---- none ----

void * RBS_Get_HookFuncFR(...)
{
    return nullptr;
}
