// Body frames: the frames of the vehicle on which sensors are mounted, registered by the models
// at test-run start and moved with the vehicle each cycle. So far no model registers one.
#pragma once

int BdyFrame_Init(void);    // once at start-up; 0
int BdyFrame_Delete(void);  // removes the frames of the previous run (start of a test run)
int BdyFrame_Calc(void);    // moves the registered frames; negative on failure
int BdyFrame_CleanUp(void); // at shut-down
