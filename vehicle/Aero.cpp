// Aerodynamics front end: the record each body keeps, and its life cycle. No aerodynamics kind
// is built yet (the registrations register none), so a body with aerodynamics configured is
// refused at creation, and a body without gets zero air forces.
#include "vehicle/Aero.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"

#include <cstring>

int Aero_Register_Dummy(void)
{
    return 0;
}
int Aero_Register_Coeff6x1(void)
{
    return 0;
}

int Aero_Init(tAero *aero)
{
    std::memset(aero, 0, sizeof *aero);
    return 0;
}

int Aero_New(tInfo *inf, tAero *aero, int objId)
{
    (void)objId;
    aero->Model = nullptr;
    Aero_Reset(aero);
    const char *kind = inf ? iGetStrOpt(inf, "Aero.Kind", "") : "";
    if (!*kind) return 0; // no aerodynamics
    aero->CrosswindKind =
        std::strcmp(iGetStrOpt(inf, "Aero.Crosswind.Kind", "Step"), "Linear") == 0;
    LogErrF(EC_Init, "Aero: kind '%s' is not available", kind);
    return -1;
}

void Aero_Reset(tAero *aero)
{
    aero->IF = tAeroIF{};
    aero->tau2 = 0.0;
}

int Aero_Calc(tAero *aero, double)
{
    // Without a kind there is no air force; the flow quantities need the kind's conventions.
    Aero_Reset(aero);
    return 0;
}

void Aero_Delete(tAero *aero)
{
    Aero_Init(aero);
}

void Aero_Cleanup(tAero *) {}
