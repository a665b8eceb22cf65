// Traffic lights of the test run, as the start-up and the test-run steps call them. No light
// is created yet: a road without traffic lights, and no quantities to declare.
#include "traffic/TrfLight.h"

int TrfLight_Init(void)
{
    return 0;
}
int TrfLight_DeclQuants(void)
{
    return 0;
}
int TrfLight_New(void)
{
    return 0;
}
int TrfLight_Calc(void)
{
    return 0;
}
int TrfLight_Delete(void)
{
    return 0;
}
int TrfLight_Cleanup(void)
{
    return 0;
}
