// The pointers to the body equations of the chosen variant. Set at the test-run start, read by
// the cycle; nothing here allocates.
#include "vehicle/generated/Vhcl_MV.h"

void (*Vhcl_MV_Kin_Calc)(void) = Vhcl_Car_MV_Kin_Calc;
void (*Vhcl_MV_Dyn_Calc)(void) = Vhcl_Car_MV_Dyn_Calc;
void (*Vhcl_MV_Fr1_Tr2Fr0_Calc)(void) = Vhcl_Car_MV_Fr1_Tr2Fr0_Calc;
void (*Vhcl_Log_AnB)(const char *label) = Vhcl_Car_Log_AnB;

void Vhcl_MV_SetFcns_Car(void)
{
    Vhcl_MV_Kin_Calc = Vhcl_Car_MV_Kin_Calc;
    Vhcl_MV_Dyn_Calc = Vhcl_Car_MV_Dyn_Calc;
    Vhcl_MV_Fr1_Tr2Fr0_Calc = Vhcl_Car_MV_Fr1_Tr2Fr0_Calc;
    Vhcl_Log_AnB = Vhcl_Car_Log_AnB;
}
