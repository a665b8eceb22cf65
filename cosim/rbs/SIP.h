// SOME/IP service layer: entry points only. No service binding exists in this program; the
// main loop calls these at start-up, in every cycle and at shut-down, and each gives its fixed
// result without holding state. The functions the main loop calls have its argument lists; the
// others take what their callers pass and ignore it. Main thread.
#pragma once

struct tInfo;

void SIP_Init_First(void);
int SIP_Param_Get(tInfo *ecuParam, const char *prefix); // 0
int SIP_Init(void);                                     // 0
void SIP_DeclQuants(void);
int SIP_MapQuants(void); // 0
int SIP_Start(void);     // 0
int SIP_Stop(void);      // 0
void SIP_In(unsigned cycle);
int SIP_OutMap(unsigned cycle); // 0
void SIP_Out(unsigned cycle);
void SIP_Cleanup(void);

// ---- 0 ----
int SIP_GetTimePTP_QNS(...);
int SIP_Register_HookFunc(...);
int SIP_Register_MapFunc(...);
int SIP_MapChar(...);
int SIP_MapUChar(...);
int SIP_MapShort(...);
int SIP_MapUShort(...);
int SIP_MapInt(...);
int SIP_MapUInt(...);
int SIP_MapLLong(...);
int SIP_MapULLong(...);
int SIP_MapFloat(...);
int SIP_MapDouble(...);
int SIP_MapString(...);
int SIP_MapCondSet(...);
int SIP_MapCondReset(...);

// ---- none (NULL) ----
void *SIP_GetHandle(...);
void *SIP_GetRxSvcHandle(...);
void *SIP_GetTxSvcHandle(...);
void *SIP_Get_HookFunc(...);
void *SIP_Get_MapFunc(...);
