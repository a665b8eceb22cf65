// Stand-in declarations of the neighbour functions the core's spine calls, as they are named
// for the modules being written beside it (test-run start and end, client messaging, GPU
// sensors, co-simulation and driver layers). Replaced by those modules' headers when they land.
#pragma once

#include <cstdint>

struct tInfo;

// core test-run start and end, result-file set-up
int SimCore_TestRun_Prepare(void);
int SimCore_TestRun_RampUp(void);
int SimCore_TestRun_Start_Finalize(void);
int SimCore_WriteTestRunEndInfo(void);
void SimCore_SyncVDS_Restart(void);
int SimCore_SyncVDS_Eval(void);
int SimCore_SyncVDS_Eval2(void);
void SimCore_SetOutFName(const char *name);
int SimCore_DStore_Setup(void);
void SimCore_DStore_Cleanup(void);

// client messaging, GPU sensors, animation
int SimCore_Zids_Init_First(int a, int b, int c);
void SimCore_Zid_SetAppClass(const char *name);
void SimCore_Zid_SetStateInfo(const char *text);
int SimCore_ZidMsg_Eval(int channel, char *msg, int len, int who);
void SimCore_UnknownZidMsgWarn(int channel, const char *msg, int len);
int SimCore_ZidMsg_Send(double time, unsigned cycle);
void SimCore_ZidMsg_ForceSend(void);
void SimCore_ZidSend_SimState(void);
void SimCore_ZidSend_DStoreState(void);
int _GuiCmd_GetGuiClient(void);
int SimCore_GPUSensor_Init(void);
void SimCore_GPUSensor_Cleanup(void);
int SimCore_GPUSensor_AllReady(void);
void SimCore_GPUSensor_LogTimeOut(void);
void SimCore_GPUSensor_Restart(void);
void SimCore_GPUSensor_SetMinInst(int n);
void SimCore_GPUSensor_SetStartMovies(int flag);
void SimCore_GPUSensor_GetParams(tInfo *simParam);
int SimCore_AnmWait_NoneRegistered(void);
void SimCore_Anim_Cleanup(void);
void SimCore_Instr_Cleanup(void);

// co-simulation, driver, road
int SimNet_Init(void);
int SimNet_Init_Finalize(void);
void SimNet_Cleanup(void);
int FMUQ_Init(void);
void FMUQ_Cleanup(void);
int FMU_WritePlugIFs(const char *dir, const char *buildTime);
int FMU_PlugIFsOutdated(const char *fname);
int Driver_Init_Finalize(void);
int Measures_AddRTExpr(void);
int ADTF_IsReady(void);
int ADASRP_CheckReady(void);
int RBS_Restart_CleanUp(tInfo *ecuParam, void *arg);
int RBS_Restart(void);
void RoadSetDataDirectories(char *const *dirs);
const char *QORDrv_LibVersion(void);
const char *RoadLibVersion(void);
