// Traffic objects of the test run and the kinds of autonomous traffic, as the start-up and the
// test-run steps call them. No traffic object is created yet: a test run without traffic, with
// nothing to move or to light.
#include "traffic/Traffic.h"

int Traffic_Init(void)
{
    return 0;
}
int Traffic_New(tInfo *, tRoadInst *)
{
    return 0;
}
int Traffic_Calc(double)
{
    return 0;
}
int Traffic_Lighting_Calc(double)
{
    return 0;
}
int Traffic_Delete(void)
{
    return 0;
}
int Traffic_Cleanup(void)
{
    return 0;
}

// ---- autonomous traffic kinds: none is built yet, so none registers ----

int TrfFollow_Register(void)
{
    return 0;
}
int TrfLaneChange_Register(void)
{
    return 0;
}
