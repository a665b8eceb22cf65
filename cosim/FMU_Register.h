// FMU proxies of the vehicle's model classes: each registration lets an FMU serve the class in
// place of a built-in kind. The car model registers them at start-up, in this order.
#pragma once

int Aero_Register_FMU(void);
int SuspExtFrcs_Register_FMU(void);
int SuspEF_Spring_Register_FMU(void);
int SuspEF_Damper_Register_FMU(void);
int SuspEF_Buffer_Register_FMU(void);
int SuspEF_Stabi_Register_FMU(void);
int Susp_FrcSystem_Register_FMU(void);
int Susp_SpringSystem_Register_FMU(void);
int Susp_Spring_Register_FMU(void);
int Susp_ParasiticEffects_Register_FMU(void);
int Susp_DamperSystem_Register_FMU(void);
int Susp_Damper_Register_FMU(void);
int Susp_TopMount_Register_FMU(void);
int Susp_BufferSystem_Register_FMU(void);
int Susp_Buffer_Register_FMU(void);
int Susp_StabiSystem_Register_FMU(void);
int Susp_Stabi_Register_FMU(void);
int SuspControl_Register_FMU(void);
int SuspKnC_Register_FMU(void);
int TireCPI_Register_FMU(void);
int TireCPMod_Register_FMU(void);

// Calls every registration above in its order; 0.
int Vhcl_Register_FMUs(void);
