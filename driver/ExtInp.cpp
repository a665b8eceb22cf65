// External inputs: recorded signals replayed from a measurement file. No file is read yet: a
// test run without external inputs.
#include "driver/ExtInp.h"

int ExtInp_Init(void)
{
    return 0;
}
int ExtInp_File_New(void)
{
    return 0;
}
int ExtInp_File_Delete(void)
{
    return 0;
}
int ExtInp_Cleanup(void)
{
    return 0;
}
