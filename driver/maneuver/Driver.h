// Driver model library: what the core asks of it (versions, the adaption phase, the last
// start-up step). So far the library is not built in: no driver model runs.
#pragma once

struct tInfo;

extern const char QORDrv_LibVersion[]; // version text of the driver-model library ("14.0")

int Driver_Init_Finalize(void); // last start-up step; 0
// The library's interface version and parameter version.
void Driver_GetVersions(int *ifVersion, int *paramVersion);
int Driver_GetAdaptPhase(void); // the driver-adaption phase; 0 while none runs
// 1 when the test run asks for a driver adaption, else 0.
int Driver_Prm_IsAdaptionTestRun(tInfo *testRunInf);
