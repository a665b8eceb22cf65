// Environment kinds of model class 1: the built-in kind "Generic" (temperature offsets over
// elevation, route position and time of day, with barometric pressure, density and speed of
// sound) and the parallel job's callback. New and Delete run in the test-run start and end
// threads, Calc in the cycle or the job's thread, touching only its record and the one handed in.
#include "driver/env/Environment_Internal.h"

#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

const char *const ThisModelKind = "Generic";

// A two-column table (x, offset [K]) of inf read as a 1-D map with the offsets multiplied by
// amplify. check(x, y, n) gives the error text of a table the map must refuse, or NULL. The map
// in *map (NULL when the table is missing); false after logging an error.
template <class Check>
bool readOffsetCurve(tInfo *inf, const char *name, const char *key, double amplify, Check check,
                     tLinMap **map)
{
    *map = nullptr;
    int n = 0;
    float *tab = iGetTableFlt2(inf, key, 2, &n);
    if (tab == nullptr) return true; // missing: no offset of this kind
    const float *x = tab, *y = tab + n;
    bool ok = true;
    if (const char *err = n > 0 ? check(x, y, n) : nullptr; err != nullptr) {
        LogErrF(EC_Init, err, name, key);
        ok = false;
    } else {
        for (int i = 0; i < n; i++) tab[n + i] = (float)(tab[n + i] * amplify);
        *map = LMInit(x, y, n, LM_FORM_BREAKPOINTS);
        if (*map == nullptr) {
            LogErrF(EC_Init, "%s: can't initialize offset curve '%s'", name, key);
            ok = false;
        }
    }
    free(tab);
    return ok;
}

} // namespace

void *Generic_New(tInfo *inf, const char *)
{
    char name[64];
    snprintf(name, sizeof name, "%s %s", "Environment", ThisModelKind);
    if (Env.StartRouteObjId < 0) {
        Log("%s: model disabled (works only on route)\n", name);
        return nullptr;
    }
    auto *g = static_cast<tEnvGeneric *>(calloc(1, sizeof(tEnvGeneric)));
    if (g == nullptr) return nullptr;
    g->T0 = Env.Temperature;
    g->p0 = Env.AirPressure;
    g->TempGradElev = iGetDblOpt(inf, "Env.Temp.Offset_Elev", -0.0065);
    g->RouteObjId = -1;

    bool ok = true;
    const double ampS = iGetDblOpt(inf, "Env.Temp.Offset_sRoad.Amplify", 1.0);
    if (iGetInt(inf, "Env.Temp.Offset_sRoad.On") == 1) {
        ok = readOffsetCurve(
            inf, name, "Env.Temp.Offset_sRoad", ampS,
            [](const float *s, const float *, int n) -> const char * {
                for (int i = 0; i < n; i++)
                    if (s[i] < 0) return "%s: negative sroad value in '%s'";
                return nullptr;
            },
            &g->Offset_sRoad);
        if (g->Offset_sRoad != nullptr) g->RouteObjId = Env.StartRouteObjId;
    }
    const double ampT = iGetDblOpt(inf, "Env.Temp.Offset_Time.Amplify", 1.0);
    if (ok && iGetInt(inf, "Env.Temp.Offset_Time.On") == 1) {
        ok = readOffsetCurve(
            inf, name, "Env.Temp.Offset_Time", ampT,
            [](const float *t, const float *o, int n) -> const char * {
                if (t[0] != 0) return "%s: first time value in curve '%s' must be zero";
                if (t[n - 1] != 24) return "%s: last time value in curve '%s' must be 24";
                if (o[0] != o[n - 1])
                    return "%s: start and end offset values in curve '%s' must be the same";
                return nullptr;
            },
            &g->Offset_Time);
    }
    if (!ok) {
        Generic_Delete(g);
        return nullptr;
    }
    return g;
}

int Generic_Calc(void *generic, tEnvironmentIF *io, double)
{
    const auto *g = static_cast<const tEnvGeneric *>(generic);
    const double h = io->PoI_GCS.Elev;
    const double oS = g->Offset_sRoad != nullptr && io->sRoad >= 0 &&
                              DrivMan.Route.ObjId == g->RouteObjId
                          ? LMEval(g->Offset_sRoad, io->sRoad)
                          : 0.0;
    const double oT = g->Offset_Time != nullptr ? LMEval(g->Offset_Time, io->Time) : 0.0;
    const double T = h * g->TempGradElev + g->T0 + oS + oT;
    // Barometric height formula of a standard atmosphere with this lapse rate.
    const double p = g->p0 * std::pow(g->TempGradElev * h / g->T0 + 1.0, 5.255);
    io->Temperature = T;
    io->AirPressure = p;
    io->AirDensity = 100000.0 * p / (T * 287.058); // ideal gas, dry air [J/(kg K)]
    io->SpeedOfSound = std::sqrt((float)(T * 1.4 * 287.058));
    return 0;
}

void Generic_Delete(void *generic)
{
    auto *g = static_cast<tEnvGeneric *>(generic);
    if (g == nullptr) return;
    LMDelete(g->Offset_sRoad);
    LMDelete(g->Offset_Time);
    free(g);
}

int Env_Register_Generic(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(Generic_New);
    d.Calc = Model_Op(Generic_Calc);
    d.Delete = Model_Op(Generic_Delete);
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return Model_RegisterQOROnce(ModelClass_Environment, ThisModelKind, &d);
}

int Env_JobFunc(void *args)
{
    auto *a = static_cast<tEnvJobArgs *>(args);
    if (a->Calc == nullptr) return 0;
    int rc = 0;
    for (int e = 0; e < a->nEntity; e++) {
        const int r = a->Calc(a->Handle, &a->IF[e], env_KindStep(e, a->dt, a->StepsOnce));
        if (r < 0 && rc == 0) rc = r;
    }
    return rc;
}
