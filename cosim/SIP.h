// Second bus layer (service handles of the SIP bus module). So far nothing is configured: no
// service runs.
#pragma once

struct tInfo;

int SIP_Init_First(void);
int SIP_Param_Get(tInfo *ecuParam, const char *prefix); // non-zero fails the start-up
int SIP_Init(void);                                     // non-zero fails the start-up
int SIP_DeclQuants(void);
int SIP_MapQuants(void);
int SIP_Start(void); // non-zero fails the start-up
int SIP_In(unsigned cycle);
int SIP_OutMap(unsigned cycle);
int SIP_Out(unsigned cycle);
int SIP_Cleanup(void);
