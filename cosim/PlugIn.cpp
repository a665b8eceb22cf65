// Plug-ins and the program as an FMU: the plug-in table of the direct-access places and the
// message queues to a parent process. No plug-in is configured and the program does not run as
// an FMU yet: every place runs nothing and the queues are never opened.
#include "cosim/FMUQ.h"
#include "cosim/Plugins.h"

// ---- plug-ins ----

int Plugins_Init(void)
{
    return 0;
}
int Plugins_New(void)
{
    return 0;
}
void Plugins_CalcBefore(int, double) {}
void Plugins_CalcAfter(int, double) {}
void Plugins_Cleanup(void) {}

// ---- FMU message queues ----

int FMUQ_Init(void)
{
    return 0;
}
void FMUQ_Recv(void) {}
void FMUQ_Cleanup(void) {}
