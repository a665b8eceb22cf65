// The body equations as the car model calls them: four pointers to the operations of the chosen
// body variant, the operations of each variant, and the selection of a variant. Cycle thread
// (the selection: test-run start); nothing here allocates.
#pragma once

// ---- the operations of the chosen variant ----
// Kinematics: (coordinates, rates, suspension kinematics) => frames, intermediate values.
extern void (*Vhcl_MV_Kin_Calc)(void);
// Dynamics: (intermediate values, bodies, forces) => second derivatives, accelerations, A, B.
extern void (*Vhcl_MV_Dyn_Calc)(void);
// Tr2Fr0 of Fr1 from its angles.
extern void (*Vhcl_MV_Fr1_Tr2Fr0_Calc)(void);
// A, qpp and B of the last dynamics call into the log under a label (null: empty).
extern void (*Vhcl_Log_AnB)(const char *label);

// ---- the variants: the four operations of each ----
// Car: rigid two-axle body, four wheel carriers
void Vhcl_Car_MV_Kin_Calc(void);
void Vhcl_Car_MV_Dyn_Calc(void);
void Vhcl_Car_MV_Fr1_Tr2Fr0_Calc(void);
void Vhcl_Car_Log_AnB(const char *label);
// CarFrcCplf: front axle force coupled
void Vhcl_CarFrcCplf_MV_Kin_Calc(void);
void Vhcl_CarFrcCplf_MV_Dyn_Calc(void);
void Vhcl_CarFrcCplf_MV_Fr1_Tr2Fr0_Calc(void);
void Vhcl_CarFrcCplf_Log_AnB(const char *label);
// CarFrcCplr: rear axle force coupled
void Vhcl_CarFrcCplr_MV_Kin_Calc(void);
void Vhcl_CarFrcCplr_MV_Dyn_Calc(void);
void Vhcl_CarFrcCplr_MV_Fr1_Tr2Fr0_Calc(void);
void Vhcl_CarFrcCplr_Log_AnB(const char *label);
// CarFrcCpl: both axles force coupled
void Vhcl_CarFrcCpl_MV_Kin_Calc(void);
void Vhcl_CarFrcCpl_MV_Dyn_Calc(void);
void Vhcl_CarFrcCpl_MV_Fr1_Tr2Fr0_Calc(void);
void Vhcl_CarFrcCpl_Log_AnB(const char *label);
// CarCab: elastically mounted cab and platform
void Vhcl_CarCab_MV_Kin_Calc(void);
void Vhcl_CarCab_MV_Dyn_Calc(void);
void Vhcl_CarCab_MV_Fr1_Tr2Fr0_Calc(void);
void Vhcl_CarCab_Log_AnB(const char *label);
// CarEng: elastically mounted engine
void Vhcl_CarEng_MV_Kin_Calc(void);
void Vhcl_CarEng_MV_Dyn_Calc(void);
void Vhcl_CarEng_MV_Fr1_Tr2Fr0_Calc(void);
void Vhcl_CarEng_Log_AnB(const char *label);
// CarFlex: flexible body of parts A and B
void Vhcl_CarFlex_MV_Kin_Calc(void);
void Vhcl_CarFlex_MV_Dyn_Calc(void);
void Vhcl_CarFlex_MV_Fr1_Tr2Fr0_Calc(void);
void Vhcl_CarFlex_Log_AnB(const char *label);
// CarFlexCab: flexible body, cab on A, platform on B
void Vhcl_CarFlexCab_MV_Kin_Calc(void);
void Vhcl_CarFlexCab_MV_Dyn_Calc(void);
void Vhcl_CarFlexCab_MV_Fr1_Tr2Fr0_Calc(void);
void Vhcl_CarFlexCab_Log_AnB(const char *label);
// CarFlexEng: flexible body, engine on A
void Vhcl_CarFlexEng_MV_Kin_Calc(void);
void Vhcl_CarFlexEng_MV_Dyn_Calc(void);
void Vhcl_CarFlexEng_MV_Fr1_Tr2Fr0_Calc(void);
void Vhcl_CarFlexEng_Log_AnB(const char *label);
// CarSPMM, CarEngSPMM: Car and CarEng on the suspension test rig, the body's motion prescribed
// (its rates set, its accelerations held): 4 and 9 free coordinates, A and B of those alone.
// The rig calls them itself; the pointers above never point at them. HoldWrench: the force
// (Fr0) and the generalised torques on roll, pitch and yaw that held the body in the last
// dynamics call.
void Vhcl_CarSPMM_MV_Kin_Calc(void);
void Vhcl_CarSPMM_MV_Dyn_Calc(void);
void Vhcl_CarSPMM_MV_Fr1_Tr2Fr0_Calc(void);
void Vhcl_CarSPMM_Log_AnB(const char *label);
const double *Vhcl_CarSPMM_MV_HoldWrench(void);
void Vhcl_CarEngSPMM_MV_Kin_Calc(void);
void Vhcl_CarEngSPMM_MV_Dyn_Calc(void);
void Vhcl_CarEngSPMM_MV_Fr1_Tr2Fr0_Calc(void);
void Vhcl_CarEngSPMM_Log_AnB(const char *label);
const double *Vhcl_CarEngSPMM_MV_HoldWrench(void);
// Car3Axle: rigid three-axle body, six wheel carriers, cab and platform
void Vhcl_Car3Axle_MV_Kin_Calc(void);
void Vhcl_Car3Axle_MV_Dyn_Calc(void);
void Vhcl_Car3Axle_MV_Fr1_Tr2Fr0_Calc(void);
void Vhcl_Car3Axle_Log_AnB(const char *label);
// Car3AxleFlex: flexible three-axle body, cab on A, platform and rear axles on B
void Vhcl_Car3AxleFlex_MV_Kin_Calc(void);
void Vhcl_Car3AxleFlex_MV_Dyn_Calc(void);
void Vhcl_Car3AxleFlex_MV_Fr1_Tr2Fr0_Calc(void);
void Vhcl_Car3AxleFlex_Log_AnB(const char *label);
// Car4Axle: rigid four-axle body, eight wheel carriers (two steered front axles), cab and platform
void Vhcl_Car4Axle_MV_Kin_Calc(void);
void Vhcl_Car4Axle_MV_Dyn_Calc(void);
void Vhcl_Car4Axle_MV_Fr1_Tr2Fr0_Calc(void);
void Vhcl_Car4Axle_Log_AnB(const char *label);
// Car4AxleFlex: flexible four-axle body, cab and front axles on A, platform and rear axles on B
void Vhcl_Car4AxleFlex_MV_Kin_Calc(void);
void Vhcl_Car4AxleFlex_MV_Dyn_Calc(void);
void Vhcl_Car4AxleFlex_MV_Fr1_Tr2Fr0_Calc(void);
void Vhcl_Car4AxleFlex_Log_AnB(const char *label);
// Car5Axle: rigid five-axle body, ten wheel carriers (RL3, RR3 after cab and platform)
void Vhcl_Car5Axle_MV_Kin_Calc(void);
void Vhcl_Car5Axle_MV_Dyn_Calc(void);
void Vhcl_Car5Axle_MV_Fr1_Tr2Fr0_Calc(void);
void Vhcl_Car5Axle_Log_AnB(const char *label);
// Car5AxleFlex: flexible five-axle body, cab and front axles on A, platform and rear axles on B
void Vhcl_Car5AxleFlex_MV_Kin_Calc(void);
void Vhcl_Car5AxleFlex_MV_Dyn_Calc(void);
void Vhcl_Car5AxleFlex_MV_Fr1_Tr2Fr0_Calc(void);
void Vhcl_Car5AxleFlex_Log_AnB(const char *label);
// Car6Axle: rigid six-axle body, twelve wheel carriers (RL3 to RR4 after cab and platform)
void Vhcl_Car6Axle_MV_Kin_Calc(void);
void Vhcl_Car6Axle_MV_Dyn_Calc(void);
void Vhcl_Car6Axle_MV_Fr1_Tr2Fr0_Calc(void);
void Vhcl_Car6Axle_Log_AnB(const char *label);
// Car6AxleFlex: flexible six-axle body, cab and front axles on A, platform and rear axles on B
void Vhcl_Car6AxleFlex_MV_Kin_Calc(void);
void Vhcl_Car6AxleFlex_MV_Dyn_Calc(void);
void Vhcl_Car6AxleFlex_MV_Fr1_Tr2Fr0_Calc(void);
void Vhcl_Car6AxleFlex_Log_AnB(const char *label);

// Points the four pointers at the operations of the variant of that name ("Car", "CarCab",
// ...): 0, or -1 when no such variant exists (the pointers stay). "Car" is the start-up value.
int Vhcl_MV_SetFcns(const char *name);
void Vhcl_MV_SetFcns_Car(void);
