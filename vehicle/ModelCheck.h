// Model check of the vehicle: the files its checks share (the design report "ModelCheck.txt"
// and the result files with their test-run information lines), the weight of the checks
// selected and their progress, which the core's state message reports.
#pragma once

#include <cstdio>

// ---- design report ----
// Begins the checks before the pre-processing: the weight sum when still 0, then the design
// file created anew (an old one deleted, missing directories made). A model-check directory
// that is missing or leaves the project is refused (logged); the design file stays closed.
void ModelCheck_BeforePre_Begin(void);
// Begins the checks after the pre-processing: the design file opened for appending when it
// is not open; the weight sum when still 0 (only when it had to be opened).
void ModelCheck_AfterPre_Begin(void);
void ModelCheck_End(void); // closes the design file and forgets its path
const char *ModelCheck_GetDesignFName(void); // "ModelCheck.txt"
FILE *ModelCheck_GetDesignFile(void);        // the open design file, or NULL
// The open design file, or the design file opened for appending; NULL when it cannot be.
FILE *ModelCheck_OpenAppendDesignFile(void);

// ---- result files ----
// Creates the result file name (".dat" for the format "ascii", ".erg" for any other) in the
// model-check directory with the output-quantity files: 0, or -1 (logged) when the directory
// is missing or leaves the project, the name is not a plain name below it, or the file
// cannot be created.
int ModelCheck_CreateFile(const char *name);
// Appends the test-run information lines to the information text of the current result file.
void ModelCheck_OutQuant_AppendTRInfo(void);

// ---- weight and progress ----
// Vehicle.MC.WeightSum from the model-check parameters of the run (0 without them): the weights
// of the checks that will run, and the driver's when its course file was already written in
// this start (the progress holds it then).
void ModelCheck_WeightSum(void);
// Stores / advances the progress; a non-zero result asks the core for an immediate state message.
void ModelCheck_SetProgress(int progress);
void ModelCheck_IncrProgress(int n);

// Module clean-up: the design file closed, its path forgotten.
void ModelCheck_Cleanup(void);
