// FlexRay card interface: entry points only. No FlexRay binding exists in this program; the
// main loop, the rest-bus restart and the bus description reader call these unconditionally,
// and each gives its fixed result without holding state or touching a bus. The functions the
// main loop calls have its argument lists; the others take what their callers pass and ignore
// it. Main thread.
#pragma once

struct tInfo;

void FC_Init_First(void);
int FC_Param_Get(tInfo *ecuParam, const char *prefix); // 0
int FC_Init(void);                                     // 0
int FC_Start(void);                                    // 0
int FC_Stop(void);                                     // 0
int FC_Restart(tInfo *ecuParam, const char *prefix);   // 0
void FC_In(unsigned cycle);
void FC_Cleanup(void);

// ---- nothing ----
void FC_ShowCards(...);
void FC_RecvUnregister(...);
void FC_FrameSetDataRdy(...);
void FC_ToggleECU(...);
void FC_UpdateQuantsCC(...);
void FC_Delete(...);
void FC_FreeBufCC(...);

// ---- 0 ----
int FC_iReadConfig(...);
int FC_ConfigCC(...);
int FC_UpdateCC(...);
int FC_SetCC_Sync(...);
int FC_StartCC(...);
int FC_StopCC(...);
int FC_WaitForStateCC(...);
int FC_RecvRegister(...);
int FC_RecvRegister2(...);
int FC_Send(...);
int FC_FrameSendPayload(...);
int FC_FrameReadyToSend(...);
int FC_FrameReadyToSend2(...);
int FC_FrameDataReady(...);
int FC_GetSyncCCState(...);
int FC_WaitForSyncEvent(...);
int Str2fcChannel(...);

// ---- none (NULL) ----
void *FC_GetFC(...);
void *FC_GetCC(...);
void *FC_GetCC_ByName(...);
void *FC_GetTxFrameBuf(...);
void *FC_GetRxFrameBuf(...);

int FC_FrameSend(...);          // -1: no frame is sent
const char *fcChannel2Str(...); // "-"
