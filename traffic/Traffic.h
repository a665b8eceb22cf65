// Traffic objects of the test run and the kinds of autonomous traffic. So far no traffic object
// is created: a test run without traffic.
#pragma once

struct tInfo;
struct tRoadInst;

int Traffic_Init(void);
// At every test-run start, with the test run and the environment's road (NULL: no road); 0,
// negative on failure.
int Traffic_New(tInfo *testRunInf, tRoadInst *road);
int Traffic_Calc(double dt);          // negative on failure
int Traffic_Lighting_Calc(double dt); // lights of the traffic objects; negative on failure
int Traffic_Delete(void);
int Traffic_Cleanup(void);

// ---- autonomous traffic kinds ----

int TrfFollow_Register(void);
int TrfLaneChange_Register(void);
