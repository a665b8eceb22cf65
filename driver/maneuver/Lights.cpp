// Light logic: light objects with their blink state and custom rhythms, their quantities and
// bitmask. Objects are made at test-run start (vehicle control, traffic objects); the cycle's
// evaluation allocates nothing.
#include "driver/maneuver/Lights.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Each cycle turns the switch values stored in a tLights into lamp values and packs those into one
// word. The setters only clamp and store; Lights_Eval derives the lamps, the blink state and the
// custom rhythms, and Lights_Eval_Lights2Bitmask reads these results, so it has to run after it.
// The Custom array is shared by creation, declaration, evaluation and deletion, and nCustom bounds
// every loop over it. The custom quantities point into that array, so the custom lights must exist
// before they are declared.
constexpr double BlinkPeriod = 1.3; // [s]
constexpr double BlinkLit = 0.65;   // lit half of a period [s]

int Placeholder;     // what the quantities of a dummy declaration point at
// Only member addresses are taken from it; the declarations then use Placeholder in their place,
// because a NULL object gets this far only with dummy set.
tLights NoLights{}; // stands in for a missing object when only the names are declared

int clampInt(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Declares name (int, nStates from first) on var, or on the placeholder.
void declInt(tDDefault *df, const char *name, int *var, int dummy, int place, int nStates,
             int first)
{
    tDDictEntry *e = DDefInt(df, name, "", dummy ? &Placeholder : var, (tDDictPlace)place);
    if (nStates > 0) DDefStates(e, nStates, first);
}

// Lamp value of a blinking indicator at t.
int blink(const tLights *l, double t)
{
    // The lit half comes first. With BlinkStart 10.0, t = 10.5 gives 0.5 and is lit (2), t = 11.0
    // gives 1.0 and is dark (1), t = 11.4 wraps to 0.1 and is lit again.
    return std::fmod(t - l->BlinkStart, BlinkPeriod) < BlinkLit ? 2 : 1;
}

// Indicators by the blink state table; t the simulation time.
void evalIndicators(tLights *l, double t)
{
    // Restarting the phase at t makes the remainder in blink() zero, so the lamp lights in the
    // very cycle the state changes.
    auto start = [&](int state) {
        l->BlinkStart = t;
        l->BlinkState = state;
    };
    const int lever = l->Indicator;
    switch (l->BlinkState) {
    case 0:
        // The hazard switch is tested before the lever in each state, so it wins when both are on.
        if (l->Hazard)
            start(3);
        else if (lever == 1)
            start(1);
        else if (lever == -1)
            start(2);
        break;
    // Hazard takes over without start(), so the running rhythm goes on unbroken, while a lever
    // moved to the other side begins a new phase. A released lever goes on blinking until more
    // than 3 periods (3.9 s) have passed since BlinkStart, so a short tip still gives three
    // flashes; released after 5 s, it stops at once.
    case 1:
        if (l->Hazard)
            l->BlinkState = 3;
        else if (lever == -1)
            start(2);
        else if (lever == 0 && (t - l->BlinkStart) / BlinkPeriod > 3)
            l->BlinkState = 0;
        break;
    case 2:
        if (l->Hazard)
            l->BlinkState = 3;
        else if (lever == 1)
            start(1);
        else if (lever == 0 && (t - l->BlinkStart) / BlinkPeriod > 3)
            l->BlinkState = 0;
        break;
    case 3:
        // The lever decides what follows the hazard lights. BlinkStart is kept, so a side that
        // goes on blinking stays in phase.
        if (!l->Hazard) l->BlinkState = lever == 1 ? 1 : lever == -1 ? 2 : 0;
        break;
    default:
        l->BlinkState = 0;
    }
    // Runs after the switch so that a new state shows in the same cycle. A side that is not
    // blinking is not written here and relies on Lights_Eval having zeroed it.
    if (l->BlinkState == 1 || l->BlinkState == 3) l->IndL = blink(l, t);
    if (l->BlinkState == 2 || l->BlinkState == 3) l->IndR = blink(l, t);
}

void evalCustom(tLightsCustom &c, int ignition, double t, double halfDt)
{
    // Clearing Running makes the next switch-on begin at the first stamp. The test on nStamps also
    // protects the reads of Stamps[0] below.
    if (!ignition || !c.Ctrl || c.nStamps < 1) {
        c.Out = 0;
        c.Running = 0;
        return;
    }
    if (!c.Running) {
        c.Running = 1;
        c.tStart = t;
        c.Idx = 0;
        c.Stamp = c.Stamps[0];
    }
    // Stamps count from tStart. The half step of tolerance switches at the cycle nearest to the
    // stamp instead of the first one past it. At most one stamp is passed per call.
    if (t - c.tStart >= c.Stamp - halfDt) {
        if (++c.Idx >= c.nStamps) {
            c.tStart = t;
            // A first stamp of about 0 means that the rhythm begins lit. With stamps 0, 0.5, 1.0
            // it is lit to 0.5 and dark to 1.0, then goes straight to index 1; index 0 would
            // insert one dark cycle at every repeat.
            c.Idx = halfDt > c.Stamps[0] ? 1 : 0;
        }
        c.Stamp = c.Stamps[c.Idx];
    }
    // Even intervals are dark, odd ones lit: stamps 0.5, 1.0 give 0.5 s dark, then 0.5 s lit.
    c.Out = c.Idx % 2;
}

void freeCustom(tLights *l)
{
    // The stamps are released with free() and the array with delete[], so whoever fills an entry
    // must provide malloc memory.
    for (int i = 0; i < l->nCustom; i++) std::free(l->Custom[i].Stamps);
    delete[] l->Custom;
    l->Custom = nullptr;
    l->nCustom = 0;
}

} // namespace

// ---- life cycle ----

tLights *Lights_Create(const char *name)
{
    tLights *l = new (std::nothrow) tLights{};
    if (l == nullptr)
        LogErrF(EC_Init, "%s: failed to allocate memory for lighting variables", name ? name : "");
    return l;
}

void Lights_Delete(tLights *l)
{
    if (l == nullptr) return;
    freeCustom(l);
    delete l;
}

void Lights_Create_Custom(tLights *l, tInfo *inf, const char *prefix)
{
    if (l == nullptr || inf == nullptr) return;
    // Calling this again replaces the earlier custom lights; addresses of their Ctrl fields taken
    // before become invalid.
    freeCustom(l);
    // The array has full size whatever the number of keys; the unused entries stay zeroed.
    l->Custom = new (std::nothrow) tLightsCustom[Lights_nCustomMax]{};
    if (l->Custom == nullptr) return;
    char key[256];
    for (int n = 0; n < Lights_nCustomMax; n++) {
        snprintf(key, sizeof key, "%sLights.Custom.%d", prefix ? prefix : "", n);
        // The first gap in the numbering ends the list: with keys 0, 1 and 3 only 0 and 1 are
        // read.
        if (!iEntryExists(inf, key)) break;
        int rows = 0;
        double *stamps = iGetTableOpt2(inf, key, nullptr, 1, &rows);
        if (stamps == nullptr || rows < 2) {
            std::free(stamps);
            LogWarnF(EC_Init,
                     "Error in custom light %d flash rhythm: at least two time stamps for rhythm "
                     "necessary. Custom light %d and subsequent custom lights will be disabled",
                     n, n);
            break;
        }
        l->Custom[n].Stamps = stamps;
        l->Custom[n].nStamps = rows;
        // Raised only once the entry is complete, so freeCustom and the evaluation never meet a
        // half-filled one.
        l->nCustom = n + 1;
    }
}

void Lights_Create_Custom_CopyFromObj(const tLights *src, tLights *dst)
{
    // A destination that already has custom lights is left as it is.
    if (src == nullptr || dst == nullptr || src->nCustom == 0 || dst->nCustom != 0) return;
    dst->Custom = new (std::nothrow) tLightsCustom[Lights_nCustomMax]{};
    if (dst->Custom == nullptr) return;
    for (int i = 0; i < src->nCustom; i++) {
        const int n = src->Custom[i].nStamps;
        // A copy of its own, since each object frees its stamps. Only the rhythm is taken over;
        // Ctrl and the running state start at zero.
        double *s = static_cast<double *>(std::malloc(sizeof(double) * n));
        // The lights copied so far stay usable, as nCustom counts just those.
        if (s == nullptr) break;
        for (int k = 0; k < n; k++) s[k] = src->Custom[i].Stamps[k];
        dst->Custom[i].Stamps = s;
        dst->Custom[i].nStamps = n;
        dst->nCustom = i + 1;
    }
}

// ---- quantities ----

void Lights_DeclQuants_CtrlElem(tLights *l, const char *prefix, int dummy, int place)
{
    if (l == nullptr && !dummy) return;
    tDDefault *df = DDefaultCreate("%sLights.", prefix ? prefix : "");
    tLights &o = *(l ? l : &NoLights);
    declInt(df, "MainLight", &o.MainLight, dummy, place, 3, 0);
    declInt(df, "HighBeam", &o.HighBeamSw, dummy, place, 2, 0);
    declInt(df, "Indicator", &o.Indicator, dummy, place, 3, -1);
    declInt(df, "FogFront", &o.FogFrontSw, dummy, place, 2, 0);
    declInt(df, "FogRear", &o.FogRearSw, dummy, place, 2, 0);
    declInt(df, "Hazard", &o.Hazard, dummy, place, 2, 0);
    declInt(df, "Ignition", &o.Ignition, dummy, place, 2, 0);
    DDefaultDelete(df);
}

void Lights_DeclQuants_CtrlElem_Custom(tLights *l, const char *prefix, int dummy, int place)
{
    // Unlike the other declarations, dummy does not help a NULL object here, because the number of
    // names comes from nCustom.
    if (l == nullptr) return;
    tDDefault *df = DDefaultCreate("%sLights.", prefix ? prefix : "");
    char name[32];
    for (int i = 0; i < l->nCustom; i++) {
        snprintf(name, sizeof name, "Custom.%d", i);
        declInt(df, name, &l->Custom[i].Ctrl, dummy, place, 2, 0);
    }
    DDefaultDelete(df);
}

void Lights_DeclQuants_LightElem(tLights *l, const char *prefix, int dummy, int place)
{
    if (l == nullptr && !dummy) return;
    tDDefault *df = DDefaultCreate("%sLights.", prefix ? prefix : "");
    tLights &o = *(l ? l : &NoLights);
    const struct {
        const char *name;
        int *var;
        int nStates;
    } elems[] = {
        {"LowBeam", &o.LowBeam, 2},     {"HighBeam", &o.HighBeam, 2},   {"Daytime", &o.Daytime, 2},
        {"ParkL", &o.ParkL, 2},         {"ParkR", &o.ParkR, 2},         {"IndL", &o.IndL, 3},
        {"IndR", &o.IndR, 3},           {"FogFrontL", &o.FogFrontL, 2}, {"FogFrontR", &o.FogFrontR, 2},
        {"FogRear", &o.FogRear, 2},
    };
    for (const auto &e : elems) declInt(df, e.name, e.var, dummy, place, e.nStates, 0);
    DDefaultDelete(df);
}

void Lights_DeclQuants_LightElem_BrakeReverse(tLights *l, const char *prefix, int dummy,
                                              int place)
{
    if (l == nullptr && !dummy) return;
    tDDefault *df = DDefaultCreate("%sLights.", prefix ? prefix : "");
    tLights &o = *(l ? l : &NoLights);
    declInt(df, "Brake", &o.Brake, dummy, place, 2, 0);
    declInt(df, "Reverse", &o.Reverse, dummy, place, 2, 0);
    DDefaultDelete(df);
}

void Lights_DeclQuants_Bitmask(tLights *l, const char *prefix, int dummy, int place)
{
    if (l == nullptr && !dummy) return;
    tDDefault *df = DDefaultCreate("%sLights.", prefix ? prefix : "");
    // An int may be accessed through its unsigned counterpart, so the one placeholder serves here
    // too.
    DDefUInt(df, "bm", "", dummy || l == nullptr ? reinterpret_cast<unsigned *>(&Placeholder) : &l->bm,
             (tDDictPlace)place);
    DDefaultDelete(df);
}

// ---- control elements ----

void Lights_Set_CtrlElem_MainLight(tLights *l, int v)
{
    if (l) l->MainLight = clampInt(v, 0, 3);
}
void Lights_Set_CtrlElem_HighBeam(tLights *l, int v)
{
    if (l) l->HighBeamSw = clampInt(v, 0, 1);
}
void Lights_Set_CtrlElem_Indicator(tLights *l, int v)
{
    if (l) l->Indicator = clampInt(v, -1, 1);
}
void Lights_Set_CtrlElem_FogFront(tLights *l, int v)
{
    if (l) l->FogFrontSw = clampInt(v, 0, 1);
}
void Lights_Set_CtrlElem_FogRear(tLights *l, int v)
{
    if (l) l->FogRearSw = clampInt(v, 0, 1);
}
void Lights_Set_CtrlElem_Hazard(tLights *l, int v)
{
    if (l) l->Hazard = clampInt(v, 0, 1);
}
void Lights_Set_CtrlElem_Ignition(tLights *l, int v)
{
    if (l) l->Ignition = clampInt(v, 0, 1);
}
void Lights_Set_CtrlElem_Custom(tLights *l, int index, int v)
{
    // An index without a custom light is ignored silently.
    if (l && index >= 0 && index < l->nCustom) l->Custom[index].Ctrl = clampInt(v, 0, 1);
}
int Lights_Get_CtrlElem_MainLight(const tLights *l)
{
    return l ? l->MainLight : 0;
}
int Lights_Get_CtrlElem_HighBeam(const tLights *l)
{
    return l ? l->HighBeamSw : 0;
}
int Lights_Get_CtrlElem_Indicator(const tLights *l)
{
    return l ? l->Indicator : 0;
}
int Lights_Get_CtrlElem_FogFront(const tLights *l)
{
    return l ? l->FogFrontSw : 0;
}
int Lights_Get_CtrlElem_FogRear(const tLights *l)
{
    return l ? l->FogRearSw : 0;
}
int Lights_Get_CtrlElem_Hazard(const tLights *l)
{
    return l ? l->Hazard : 0;
}
int Lights_Get_CtrlElem_Ignition(const tLights *l)
{
    return l ? l->Ignition : 0;
}
int Lights_Get_CtrlElem_Custom(const tLights *l, int index)
{
    // Here -1 tells a bad index or a NULL object from a light that is switched off (0).
    return l && index >= 0 && index < l->nCustom ? l->Custom[index].Ctrl : -1;
}
int Lights_Get_nCustom(const tLights *l)
{
    return l ? l->nCustom : 0;
}

// ---- light elements ----

#define LIGHT_ELEM(Name, Max)                                                                      \
    void Lights_Set_LightElem_##Name(tLights *l, int v)                                            \
    {                                                                                              \
        if (l) l->Name = clampInt(v, 0, Max);                                                      \
    }                                                                                              \
    int Lights_Get_LightElem_##Name(const tLights *l)                                              \
    {                                                                                              \
        return l ? l->Name : 0;                                                                    \
    }
// What these setters write lasts until the next Lights_Eval, which overwrites every lamp but Brake
// and Reverse.
LIGHT_ELEM(LowBeam, 1)
LIGHT_ELEM(HighBeam, 1)
LIGHT_ELEM(Daytime, 1)
LIGHT_ELEM(ParkL, 1)
LIGHT_ELEM(ParkR, 1)
LIGHT_ELEM(IndL, 2)
LIGHT_ELEM(IndR, 2)
LIGHT_ELEM(FogFrontL, 1)
LIGHT_ELEM(FogFrontR, 1)
LIGHT_ELEM(FogRear, 1)
LIGHT_ELEM(Brake, 1)
LIGHT_ELEM(Reverse, 1)
#undef LIGHT_ELEM

unsigned Lights_Get_Bitmask(const tLights *l)
{
    return l ? l->bm : 0u;
}

// ---- evaluation ----

int Lights_Eval(tLights *l)
{
    if (l == nullptr) return 0;
    const double t = SimCore.Time;
    l->LowBeam = l->HighBeam = l->Daytime = l->ParkL = l->ParkR = l->IndL = l->IndR = 0;
    l->FogFrontL = l->FogFrontR = l->FogRear = 0; // Brake and Reverse: the owner's
    if (l->Ignition) {
        l->LowBeam = l->MainLight >= 2;
        l->ParkL = l->ParkR = l->MainLight == 1;
        l->Daytime = l->MainLight == 0;
        // The high beam follows its switch alone, whatever the main light switch says.
        l->HighBeam = l->HighBeamSw;
        l->FogFrontL = l->FogFrontR = l->FogFrontSw;
        l->FogRear = l->FogRearSw;
        evalIndicators(l, t);
    } else {
        // With the ignition off the lever does not blink but selects the parking lamp of its side;
        // the hazard lights still work.
        l->ParkL = l->Indicator == 1;
        l->ParkR = l->Indicator == -1;
        if (l->Hazard) {
            evalIndicators(l, t);
        } else {
            // Forgets the blinking, so that switching the ignition on later does not resume an old
            // phase.
            l->BlinkState = 0;
        }
    }
    const double halfDt = SimCore.DeltaT / 2;
    for (int i = 0; i < l->nCustom; i++) evalCustom(l->Custom[i], l->Ignition, t, halfDt);
    return 0;
}

int Lights_Eval_Lights2Bitmask(tLights *l)
{
    if (l == nullptr) return 0;
    unsigned bm = 0;
    // The position in the list is the bit number, so the order is part of the format. Indicators
    // count only while lit (2): low beam plus a lit left indicator gives 1 + 32 = 33.
    const int bits[12] = {l->LowBeam == 1,   l->HighBeam == 1,  l->Daytime == 1,  l->ParkL == 1,
                          l->ParkR == 1,     l->IndL == 2,      l->IndR == 2,     l->FogFrontL == 1,
                          l->FogFrontR == 1, l->FogRear == 1,   l->Brake == 1,    l->Reverse == 1};
    for (int i = 0; i < 12; i++)
        if (bits[i]) bm |= 1u << i;
    for (int i = 0; i < l->nCustom; i++)
        if (l->Custom[i].Out) bm |= 1u << (31 - i);
    l->bm = bm;
    return 0;
}

void Lights_CopyCtrlElem(const tLights *src, tLights *dst)
{
    if (src == nullptr || dst == nullptr) return;
    dst->MainLight = src->MainLight;
    dst->HighBeamSw = src->HighBeamSw;
    dst->Indicator = src->Indicator;
    dst->FogFrontSw = src->FogFrontSw;
    dst->FogRearSw = src->FogRearSw;
    dst->Hazard = src->Hazard;
    dst->Ignition = src->Ignition;
    // A lamp value among the switches: Lights_Eval does not derive it, so the destination would
    // not get it otherwise. The blink state is not copied; the destination keeps its own phase.
    dst->Brake = src->Brake;
}

void Lights_CopyCtrlElemCustom(const tLights *src, tLights *dst)
{
    if (src == nullptr || dst == nullptr) return;
    // Only lights present in both objects are copied; further ones in the destination keep their
    // control.
    const int n = src->nCustom < dst->nCustom ? src->nCustom : dst->nCustom;
    for (int i = 0; i < n; i++) dst->Custom[i].Ctrl = src->Custom[i].Ctrl;
}
