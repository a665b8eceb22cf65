// Rest-bus simulation: simulated ECUs sending and receiving bus messages from a description in
// the parameter files. So far no description is configured: no message is sent.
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
