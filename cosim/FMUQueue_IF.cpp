// The program driven as an FMU: the message queues to a parent process. The program does not
// run as an FMU yet: the queues are never opened.
#include "cosim/FMUQ.h"

// ---- FMU message queues ----

int FMUQ_Init(void)
{
    return 0;
}
void FMUQ_Recv(void) {}
void FMUQ_Cleanup(void) {}
