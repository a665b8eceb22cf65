// SOME/IP service layer: the entry points and their fixed results; no state, no service.
#include "cosim/rbs/SIP.h"

void SIP_Init_First(void) {}
int SIP_Param_Get(tInfo *, const char *)
{
    return 0;
}
int SIP_Init(void)
{
    return 0;
}
void SIP_DeclQuants(void) {}
int SIP_MapQuants(void)
{
    return 0;
}
int SIP_Start(void)
{
    return 0;
}
int SIP_Stop(void)
{
    return 0;
}
void SIP_In(unsigned) {}
int SIP_OutMap(unsigned)
{
    return 0;
}
void SIP_Out(unsigned) {}
void SIP_Cleanup(void) {}

// ---- 0 ----

int SIP_GetTimePTP_QNS(...)
{
    // With no named parameter before the ellipsis, the call accepts any argument list and the body
    // reads none of it. An output variable whose address is passed in therefore keeps its old
    // value, here and in the functions below.
    return 0;
}
int SIP_Register_HookFunc(...)
{
    return 0;
}
int SIP_Register_MapFunc(...)
{
    return 0;
}
int SIP_MapChar(...)
{
    return 0;
}
int SIP_MapUChar(...)
{
    return 0;
}
int SIP_MapShort(...)
{
    return 0;
}
int SIP_MapUShort(...)
{
    return 0;
}
int SIP_MapInt(...)
{
    return 0;
}
int SIP_MapUInt(...)
{
    return 0;
}
int SIP_MapLLong(...)
{
    return 0;
}
int SIP_MapULLong(...)
{
    return 0;
}
int SIP_MapFloat(...)
{
    return 0;
}
int SIP_MapDouble(...)
{
    return 0;
}
int SIP_MapString(...)
{
    return 0;
}
int SIP_MapCondSet(...)
{
    return 0;
}
int SIP_MapCondReset(...)
{
    return 0;
}

// ---- none ----

void * SIP_GetHandle(...)
{
    // The pointer getters give null whatever they are asked for, so a caller has to test the
    // result before dereferencing or calling it; the int functions above answer 0 instead.
    return nullptr;
}
void * SIP_GetRxSvcHandle(...)
{
    return nullptr;
}
void * SIP_GetTxSvcHandle(...)
{
    return nullptr;
}
void * SIP_Get_HookFunc(...)
{
    return nullptr;
}
void * SIP_Get_MapFunc(...)
{
    return nullptr;
}
