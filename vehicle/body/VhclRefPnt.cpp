// The reference point of the input system and the conversions between FrD and Fr1. Test-run
// start thread; nothing here allocates.
#include "vehicle/body/VhclRefPnt.h"

#include "core/rt/InfoUtils.h"

namespace {
double RefPIS[3];
}

int Vhcl_iGetRefPIS(tInfo *inf, double out[3])
{
    double buf[3];
    int rows = 0;
    RefPIS[0] = RefPIS[1] = RefPIS[2] = 0.0;
    if (inf && iGetTableOpt(inf, "RefPointInputSystem", buf, 3, 1, &rows) == 0 && rows == 3)
        for (int i = 0; i < 3; i++) RefPIS[i] = buf[i];
    if (out) Vhcl_GetRefPIS(out);
    return 0;
}

void Vhcl_GetRefPIS(double out[3])
{
    for (int i = 0; i < 3; i++) out[i] = RefPIS[i];
}

void Vhcl_Fr12FrD(double p[3])
{
    for (int i = 0; i < 3; i++) p[i] += RefPIS[i];
}

void Vhcl_FrD2Fr1(double p[3])
{
    for (int i = 0; i < 3; i++) p[i] -= RefPIS[i];
}
