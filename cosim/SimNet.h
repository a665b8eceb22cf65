// Distributed simulation: several instances of the program coupled over shared memory and UDP.
// So far the distributed simulation is always off: every call does nothing.
#pragma once

struct tInfo;

// Removes the distributed simulation's own options from the command line (before all others).
int SimNet_ScanCmdLine(int *argc, char **argv);
int SimNet_Init(void);
int SimNet_Init_Finalize(void); // negative fails the start-up
int SimNet_WaitForSync(void);   // at the start of every cycle
int SimNet_In(void);
int SimNet_Out(void);
int SimNet_Cleanup(void);

// ---- test run ----

int SimNet_TestRun_Start(void); // 0, non-zero when the distributed start fails
void SimNet_TestRun_Start_atEnd(void);
int SimNet_TestRun_RampUp(void); // 1 when the distributed simulation is ready to run
void SimNet_TestRun_End(void);

// Vehicle data-set function of the distributed simulation.
typedef int (*tSimNetVhclFunc)(tInfo *vhclInf);
void SimNet_SetVhclFuncPtr(tSimNetVhclFunc fn);
// The vehicle data-set function of the distributed simulation: hands the vehicle data set to
// the other instances; 0 (nothing to hand while the distributed simulation is off).
int SimNet_DataSet_Vhcl_VK_RVL(tInfo *vhclInf);
