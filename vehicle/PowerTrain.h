// Power-train front end and power flow: the life cycle the vehicle hooks call. So far no
// power-train kind exists: nothing drives the wheels.
#pragma once

struct tInfo;

extern int PowerCalcOn; // non-zero while the power-flow computation is on

int PowerTrain_Init(void);
int PowerTrain_Register(void);
int PowerTrain_New(tInfo *vhclInf);         // negative on failure
int PowerTrain_Reduced_New(tInfo *vhclInf); // for a vehicle without power train; negative
int PowerTrain_DeclQuants(void);
int PowerTrain_Calc(double dt);     // negative on failure
int PowerTrain_CalcPost(double dt); // the post step alone
int PowerTrain_Delete(void);
int PowerTrain_Cleanup(void);
int PowerTrain_ModelCheck_BeforePre(tInfo *inf); // negative on failure
int PowerFlow_Calc(void);
