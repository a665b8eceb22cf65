// Model check of the vehicle: the frame around the check output, its progress, which the
// core's status message reports, and the output files it writes.
#pragma once

// Stores the progress; a non-zero value asks the core for an immediate state message.
void ModelCheck_SetProgress(int progress);
void ModelCheck_BeforePre_Begin(void);
void ModelCheck_AfterPre_Begin(void);
void ModelCheck_End(void);
// Creates (empties) the output file name in the model-check directory of the run; 0, or -1
// (logged) without a directory or when the file cannot be created.
int ModelCheck_CreateFile(const char *name);
// Appends the test-run information lines to the quantity output being built.
void ModelCheck_OutQuant_AppendTRInfo(void);
