// ADTF coupling: data exchange with an ADTF session. So far the coupling is never switched on:
// it is ready at once and takes no message.
#pragma once

int ADTF_Init(void);
int ADTF_In(void);
int ADTF_Out(void);
int ADTF_IsReady(void); // non-zero when the coupling does not hold the start
int ADTF_UpdateMapping(void);
int ADTF_ZidMsg_Eval(int channel, const char *msg, int len); // >= 0 taken, negative not
int ADTF_ZidMsg_Send(void);
int ADTF_End(void);
int ADTF_Cleanup(void);
