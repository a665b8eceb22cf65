// Measures of maneuver conditions: the functions of the expression language.
#include "driver/maneuver/Measures.h"
#include "driver/maneuver/Measures_Internal.h"

int Measures_AddRTExpr(void)
{
    return 0;
}
