// Maneuver control and measures: the measure functions of maneuver conditions. None is built
// yet, so the expression language gets none.
#include "driver/maneuver/Measures.h"

int Measures_AddRTExpr(void)
{
    return 0;
}
