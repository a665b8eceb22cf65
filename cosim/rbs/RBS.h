// Rest-bus simulation: simulated ECUs sending and receiving bus messages from a description in
// the parameter files, as the main loop calls it. So far no description is configured: no
// message is sent. Below, the FlexRay and Ethernet parts of the rest-bus simulation, entry
// points only with their fixed results: an instance of bus kind FlexRay or Ethernet is read
// and started but never receives or sends (their callers' argument lists are taken and
// ignored). Main thread.
#pragma once

struct tInfo;

int RBS_Init_First(void);
int RBS_Param_Get(tInfo *ecuParam, const char *prefix); // non-zero fails the start-up
int RBS_Init(void);                                     // non-zero fails the start-up
int RBS_DeclQuants(void);
int RBS_MapQuants(void);
int RBS_Start(void); // non-zero fails the start-up
int RBS_In(unsigned cycle);
int RBS_OutMap(unsigned cycle);
int RBS_Out(unsigned cycle);
int RBS_Cleanup(void);

// Around a parameter update at a test-run start; non-zero makes the update fail.
int RBS_Restart_CleanUp(tInfo *ecuParam, const char *prefix);
int RBS_Restart(void);

// ---- FlexRay part: nothing ----
void RBS_Init_FirstFR(...);
void RBS_InFR(...);
void RBS_MapFrameBuffersFR(...);
void RBS_CleanupFR(...);
void RBS_DeleteFR(...);
// ---- FlexRay part: 0 ----
int RBS_Param_GetFR(...);
int RBS_InitFR(...);
int RBS_StartFR(...);
int RBS_StopFR(...);
int RBS_OutMapFR(...);
int RBS_OutFrameFR(...);
int RBS_Register_HookFuncFR(...);
int RBS_GwRouteUnknownFrameFR(...);
int isRxFrameFR(...);
int isTxFrameFR(...);
int isGwFrameFR(...);
void *RBS_Get_HookFuncFR(...); // NULL

// ---- Ethernet part: nothing ----
void RBS_Init_FirstEth(...);
void RBS_InEth(...);
void RBS_CleanupEth(...);
void RBS_DeleteEth(...);
void FreeRBS_EthParam(...);
// ---- Ethernet part: 0 ----
int RBS_Param_GetEth(...);
int RBS_InitEth(...);
int RBS_StartEth(...);
int RBS_StopEth(...);
int RBS_OutMapEth(...);
int RBS_OutFrameEth(...);
int RBS_SendEthOut(...);
int isRxFrameEth(...);
int isTxFrameEth(...);
int isGwFrameEth(...);
