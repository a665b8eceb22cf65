// Message queues to the parent process when the program itself runs as an FMU (option "-fmu").
// So far the program does not run as an FMU: the queues are never opened.
#pragma once

int FMUQ_Init(void);  // 0, or -1 when the queues could not be set up
void FMUQ_Recv(void); // at the top of every cycle: messages of the parent
void FMUQ_Cleanup(void);
