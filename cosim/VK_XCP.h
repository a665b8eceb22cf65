// XCP master: measurement and calibration of ECUs. So far no ECU connection is configured: the
// master takes no message and stores nothing.
#pragma once

#include <cstdint>

struct tInfo;

// ---- start-up and shut-down ----

int VK_XCP_Init_First(void *canSend); // the classic CAN send function, or NULL; 0
int VK_XCP_Init(void);                // non-zero fails the start-up
int VK_XCP_DeclQuants(void);
// Reads the ECU settings of section "XCP" of the ECU parameters and adds the option "xcp" to
// the core's option list; non-zero on failure.
int VK_XCP_Param_Get(tInfo *ecuParam, const char *section);
int VK_XCP_End(void);
int VK_XCP_Cleanup(void);

// ---- test run and cycle ----

int VK_XCP_TestRun_Start(tInfo *params, const char *unused); // non-zero fails the start
int VK_XCP_TestRun_End(void);
int VK_XCP_In(void);
int VK_XCP_Calc(void); // non-zero in StartSim: more ramp-up cycles are needed
int VK_XCP_Out(unsigned cycle);

// ---- messages ----

// >= 0 when the message was taken, negative when not.
int VK_XCP_ZidMsg_Eval(int channel, const char *msg, int len);
int VK_XCP_ZidMsg_Send(double time, uint64_t cycle);

// ---- result storage of DAQ data ----

// Asks every ECU whose DAQ data goes to the result storage to flush it; 0.
int VK_XCP_DStoreStop(void);
// 1 when the DAQ storage of every such ECU is idle, 0 while one is still busy.
int VK_XCP_DStoreSync(void);
