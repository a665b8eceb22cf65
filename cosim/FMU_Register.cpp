// FMU proxies of the vehicle's model classes. The FMU import is not built yet: no FMU can serve
// a class, so a registration has no proxy to register and the model registry's look-up of an
// FMU kind finds none (FMU_LookupProxy).
#include "cosim/FMU_Register.h"

int Aero_Register_FMU(void)
{
    return 0;
}
int SuspExtFrcs_Register_FMU(void)
{
    return 0;
}
int SuspEF_Spring_Register_FMU(void)
{
    return 0;
}
int SuspEF_Damper_Register_FMU(void)
{
    return 0;
}
int SuspEF_Buffer_Register_FMU(void)
{
    return 0;
}
int SuspEF_Stabi_Register_FMU(void)
{
    return 0;
}
int Susp_FrcSystem_Register_FMU(void)
{
    return 0;
}
int Susp_SpringSystem_Register_FMU(void)
{
    return 0;
}
int Susp_Spring_Register_FMU(void)
{
    return 0;
}
int Susp_ParasiticEffects_Register_FMU(void)
{
    return 0;
}
int Susp_DamperSystem_Register_FMU(void)
{
    return 0;
}
int Susp_Damper_Register_FMU(void)
{
    return 0;
}
int Susp_TopMount_Register_FMU(void)
{
    return 0;
}
int Susp_BufferSystem_Register_FMU(void)
{
    return 0;
}
int Susp_Buffer_Register_FMU(void)
{
    return 0;
}
int Susp_StabiSystem_Register_FMU(void)
{
    return 0;
}
int Susp_Stabi_Register_FMU(void)
{
    return 0;
}
int SuspControl_Register_FMU(void)
{
    return 0;
}
int SuspKnC_Register_FMU(void)
{
    return 0;
}
int TireCPI_Register_FMU(void)
{
    return 0;
}
int TireCPMod_Register_FMU(void)
{
    return 0;
}

int Vhcl_Register_FMUs(void)
{
    Aero_Register_FMU();
    SuspExtFrcs_Register_FMU();
    SuspEF_Spring_Register_FMU();
    SuspEF_Damper_Register_FMU();
    SuspEF_Buffer_Register_FMU();
    SuspEF_Stabi_Register_FMU();
    Susp_FrcSystem_Register_FMU();
    Susp_SpringSystem_Register_FMU();
    Susp_Spring_Register_FMU();
    Susp_ParasiticEffects_Register_FMU();
    Susp_DamperSystem_Register_FMU();
    Susp_Damper_Register_FMU();
    Susp_TopMount_Register_FMU();
    Susp_BufferSystem_Register_FMU();
    Susp_Buffer_Register_FMU();
    Susp_StabiSystem_Register_FMU();
    Susp_Stabi_Register_FMU();
    SuspControl_Register_FMU();
    SuspKnC_Register_FMU();
    TireCPI_Register_FMU();
    TireCPMod_Register_FMU();
    return 0;
}
