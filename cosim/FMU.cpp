// FMU layer: start-up, clean-up and the registry's proxy look-up. No FMU import is built yet:
// no proxy is ever registered, so the layer holds nothing and every look-up answers NULL; the
// registry's caller then reports the kind as unknown.
#include "FMU.h"

int FMU_Init()
{
    return 0;
}

int FMU_Cleanup()
{
    return 0;
}

tModelClassDesc *FMU_LookupProxy(unsigned modelClass, const char *kind)
{
    (void)modelClass;
    (void)kind;
    return nullptr;
}
