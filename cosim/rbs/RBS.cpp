// Rest-bus simulation as the main loop calls it: no description is configured yet, every call
// succeeds, sends nothing and receives nothing.
#include "cosim/rbs/RBS.h"

int RBS_Init_First(void)
{
    return 0;
}
int RBS_Param_Get(tInfo *, const char *)
{
    return 0;
}
int RBS_Init(void)
{
    return 0;
}
int RBS_DeclQuants(void)
{
    return 0;
}
int RBS_MapQuants(void)
{
    return 0;
}
int RBS_Start(void)
{
    return 0;
}
int RBS_In(unsigned)
{
    return 0;
}
int RBS_OutMap(unsigned)
{
    return 0;
}
int RBS_Out(unsigned)
{
    return 0;
}
int RBS_Cleanup(void)
{
    return 0;
}
int RBS_Restart_CleanUp(tInfo *, const char *)
{
    return 0;
}
int RBS_Restart(void)
{
    return 0;
}

