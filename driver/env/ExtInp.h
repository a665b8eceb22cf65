// External inputs: recorded signals replayed into the test run from a measurement file. So far
// no file is read: a test run without external inputs.
#pragma once

int ExtInp_Init(void);
int ExtInp_File_New(void); // negative on failure
int ExtInp_File_Delete(void);
int ExtInp_Cleanup(void);
