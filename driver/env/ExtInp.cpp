// External inputs: recorded signals replayed from a measurement file. No file is read yet: a
// test run without external inputs: the replay channels the vehicle reads stay inactive.
#include "driver/env/ExtInp.h"

#include "driver/records/DriverRecords.h"

int ExtInp_Init(void)
{
    ExtInp_IF = tExtInpIF{};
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
    ExtInp_IF = tExtInpIF{};
    return 0;
}
