// FlexRay card interface: the entry points and their fixed results; no state, no bus.
#include "cosim/rbs/FC.h"

void FC_Init_First(void) {}
// RBS_Restart_CleanUp takes a nonzero result from here as a failure and returns -6; the 0 lets a
// restart go on past FlexRay instances.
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
int FC_Stop(void)
{
    return 0;
}
int FC_Restart(tInfo *, const char *)
{
    return 0;
}
void FC_In(unsigned) {}
void FC_Cleanup(void) {}
// Reports failure, unlike FC_Send and FC_FrameSendPayload, which return 0 although they send
// nothing either.
int FC_FrameSend(...)
{
    return -1;
}
// The result is a string literal: it can be printed without a null test and must not be freed.
const char *fcChannel2Str(...)
{
    return "-";
}

// ---- nothing ----

void FC_ShowCards(...) {}
void FC_RecvUnregister(...) {}
void FC_FrameSetDataRdy(...) {}
void FC_ToggleECU(...) {}
void FC_UpdateQuantsCC(...) {}
void FC_Delete(...) {}
void FC_FreeBufCC(...) {}

// ---- 0 ----

int FC_iReadConfig(...)
{
    return 0;
}
int FC_ConfigCC(...)
{
    return 0;
}
int FC_UpdateCC(...)
{
    return 0;
}
int FC_SetCC_Sync(...)
{
    return 0;
}
int FC_StartCC(...)
{
    return 0;
}
int FC_StopCC(...)
{
    return 0;
}
int FC_WaitForStateCC(...)
{
    return 0;
}
int FC_RecvRegister(...)
{
    return 0;
}
int FC_RecvRegister2(...)
{
    return 0;
}
int FC_Send(...)
{
    return 0;
}
int FC_FrameSendPayload(...)
{
    return 0;
}
int FC_FrameReadyToSend(...)
{
    return 0;
}
int FC_FrameReadyToSend2(...)
{
    return 0;
}
int FC_FrameDataReady(...)
{
    return 0;
}
int FC_GetSyncCCState(...)
{
    return 0;
}
int FC_WaitForSyncEvent(...)
{
    return 0;
}
// Gives 0 whatever the text, so it does not reverse fcChannel2Str.
int Str2fcChannel(...)
{
    return 0;
}

// ---- none ----

void * FC_GetFC(...)
{
    // Null is the answer to each request, so a caller has to test the pointer before using it.
    return nullptr;
}
void * FC_GetCC(...)
{
    return nullptr;
}
void * FC_GetCC_ByName(...)
{
    return nullptr;
}
void * FC_GetTxFrameBuf(...)
{
    return nullptr;
}
void * FC_GetRxFrameBuf(...)
{
    return nullptr;
}
