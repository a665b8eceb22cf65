// CCP master: measurement and calibration of ECUs. So far no ECU connection is configured: the
// master takes no message and stores nothing.
#pragma once

#include <cstdint>

struct tInfo;

// ---- start-up and shut-down ----

int VK_CCP_Init_First(void *canSend); // the classic CAN send function, or NULL; 0
int VK_CCP_Init(void);                // non-zero fails the start-up
int VK_CCP_DeclQuants(void);
// Reads the ECU settings of section "CCP" of the ECU parameters and adds the option "ccp" to
// the core's option list; non-zero on failure.
int VK_CCP_Param_Get(tInfo *ecuParam, const char *section);
int VK_CCP_End(void);
int VK_CCP_Cleanup(void);

// ---- test run and cycle ----

int VK_CCP_TestRun_Start(tInfo *params, const char *unused); // non-zero fails the start
int VK_CCP_TestRun_End(void);
int VK_CCP_In(void);
int VK_CCP_Calc(void); // non-zero in StartSim: more ramp-up cycles are needed
int VK_CCP_Out(unsigned cycle);

// ---- messages ----

// >= 0 when the message was taken, negative when not.
int VK_CCP_ZidMsg_Eval(int channel, const char *msg, int len);
int VK_CCP_ZidMsg_Send(double time, uint64_t cycle);
