// Model check of the vehicle: the frame around the check output and its progress, which the
// core's status message reports.
#pragma once

// Stores the progress; a non-zero value asks the core for an immediate state message.
void ModelCheck_SetProgress(int progress);
void ModelCheck_BeforePre_Begin(void);
void ModelCheck_AfterPre_Begin(void);
void ModelCheck_End(void);
