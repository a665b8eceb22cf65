// The load-dependent brake valve (passes the brake pressure reduced by a ratio that follows the
// axle load's spring travel) and the electrically commanded valve (control and release openings
// driven toward two commands of the owner's EValve slot). Thread of the owning model; Calc
// allocates nothing.
#include "vehicle/pneu/Pneu.h"

#include "infofile/Info.h"
#include "vehicle/pneu/Pneu_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// ---- ALBValve ----

struct tALBValve {
    tPneuVolume V1, V2;   // inlet, outlet
    tPneuValve Valve;     // 1-2
    double pInit, TInit;
    // tzSpan is tzLoaded - tzUnloaded and keeps its sign, so a travel that shrinks under load
    // works too: Unloaded 0.08, Loaded 0.01 and tz 0.01 give -0.07 / -0.07 = 1, fully loaded.
    double tzUnloaded, tzLoaded, tzSpan; // [m]
    const double *Load;   // the travel tz [m]: IF.In[2] as it was when the valve was made
    double Lever;         // load ratio 0 .. 1
    // Pressure above pneu_p0 up to which the reduction does not act; only the part of the inlet
    // pressure beyond it is scaled.
    double Offset;        // PressureAdaptionOffset [Pa]
    // MaxRed is the share still passed at zero load, not the share taken away: 0.125 leaves one
    // eighth.
    double MaxRed, OneMinusMaxRed;
    double pRatio, TargetPressure; // [-], [Pa]
    double tz;            // travel of the last step [m]
};

// Both ports are index 0 because each is the first on its own side: 1 the only inlet, 2 the only
// outlet.
int albValve_Port(int portNo)
{
    return portNo == 1 || portNo == 2 ? 0 : -1;
}

// Turns the spring travel into the pressure ratio, which runs linearly from MaxRed (unloaded) to 1
// (loaded) and is held there outside the span. With the defaults 0.01, 0.08 and 0.125, a travel of
// 0.045 gives Lever 0.035 / 0.07 = 0.5 and pRatio 0.5 * 0.875 + 0.125 = 0.5625.
void albLever(tALBValve &a)
{
    a.tz = *a.Load;
    a.Lever = std::clamp((a.tz - a.tzUnloaded) / a.tzSpan, 0.0, 1.0);
    a.pRatio = a.Lever * a.OneMinusMaxRed + a.MaxRed;
}

tPneuComp *albValve_New(tPneuSystem *sys, tInfo *inf, const char *kindName, const char *name,
                        const char *prefix, double)
{
    if (sys->IF.In[2] == nullptr) {
        Pneu_LogErr(PneuEC_Init, "%s - ALBValve %s: 'pSys'->IF.In[2] needs to be connected!",
                    sys->Name, name);
        return nullptr;
    }
    const std::string pre(prefix);
    auto *a = static_cast<tALBValve *>(std::calloc(1, sizeof(tALBValve)));
    if (a == nullptr) return nullptr;
    double V1 = 0, V2 = 0;
    // The chain stops at the first key that fails, so later keys are then not read and the record
    // is released at the common exit below.
    bool ok = pneu_GetPositive(sys, inf, (pre + ".Pressure").c_str(), pneu_p0, &a->pInit) == 0 &&
              pneu_GetTemperature(sys, inf, (pre + ".Temperature").c_str(), pneu_T0, 0, &a->TInit) == 0 &&
              pneu_GetPositive(sys, inf, (pre + ".1.Volume").c_str(), 3e-4, &V1) == 0 &&
              pneu_GetPositive(sys, inf, (pre + ".2.Volume").c_str(), 3e-4, &V2) == 0 &&
              pneu_GetValve(sys, inf, (pre + ".Valve").c_str(), &a->Valve) == 0 &&
              pneu_GetDbl(sys, inf, (pre + ".tz.Unloaded").c_str(), 0.01, &a->tzUnloaded) == 0 &&
              pneu_GetDbl(sys, inf, (pre + ".tz.Loaded").c_str(), 0.08, &a->tzLoaded) == 0 &&
              pneu_GetDbl(sys, inf, (pre + ".PressureAdaptionOffset").c_str(), 60000.0,
                          &a->Offset) == 0 &&
              pneu_GetDbl(sys, inf, (pre + ".MaxPressureReductionRatio").c_str(), 0.125,
                          &a->MaxRed) == 0;
    // The load ratio divides by the travel span.
    if (ok && !(a->tzLoaded != a->tzUnloaded)) {
        Pneu_LogErr(PneuEC_Init, "%s - Keys '%s.tz.Loaded' and '%s.tz.Unloaded' in file %s must differ!",
                    sys->Name, prefix, prefix, pneu_FileName(inf));
        ok = false;
    }
    // From here the component owns the record, and Pneu_DeleteComp frees it as Data. Without a
    // component it is still ours and has to be freed here.
    tPneuComp *c = ok ? Pneu_CreateComp(a, kindName, name, 1, 1) : nullptr;
    if (c == nullptr) {
        std::free(a);
        return nullptr;
    }
    pneu_SetVolume(&a->V1, V1, a->pInit, a->TInit);
    pneu_SetVolume(&a->V2, V2, a->pInit, a->TInit);
    c->Inlet[0].Volume = &a->V1;
    c->Outlet[0].Volume = &a->V2;
    // The span, OneMinusMaxRed and Load must be set before albLever runs: the record starts
    // zeroed, so an earlier call would go through a null Load and divide by zero.
    a->tzSpan = a->tzLoaded - a->tzUnloaded;
    a->OneMinusMaxRed = 1.0 - a->MaxRed;
    a->Load = sys->IF.In[2];
    albLever(*a);
    // Gives the declared quantity a meaningful value before the first step.
    a->TargetPressure = a->pInit;
    if (PneuDebug) Pneu_LogInfo("::: Added ALBValveConnection Comp '%s'\n", name);
    return c;
}

// Refreshes the ratio, derives the target outlet pressure, moves the valve, and only then computes
// the flow, so the flow uses this sub-step's opening.
int albValve_Calc(tPneuComp *c, double dt)
{
    auto &a = *static_cast<tALBValve *>(c->Data);
    albLever(a);
    const double p1 = a.V1.p, p2 = a.V2.p, pOff = a.Offset + pneu_p0;
    // Scales only the part above pOff: an inlet 400000 Pa above it with pRatio 0.5625 gives a
    // target 225000 Pa above it. Below pOff the target lies above p1, so the valve does not close
    // before the outlet has caught up with the inlet.
    a.TargetPressure = (p1 - pOff) * a.pRatio + pOff;
    // The second condition lets the outlet empty back through the same valve when the inlet
    // pressure falls, even if the outlet is above its target. The wanted opening grows with the
    // pressure difference and reaches 1 at dpOpen.
    if (p2 < a.TargetPressure || p1 <= p2)
        pneu_ValveOpen(&a.Valve, dt, std::fabs(p1 - p2) / a.Valve.dpOpen);
    else
        pneu_ValveClose(&a.Valve, dt);
    // From the outlet to the inlet: negative while the inlet feeds the outlet.
    pneu_ValveFlow(&a.Valve, &a.V2, &a.V1);
    // The flow was fixed from the volumes as they stood before the pipe flows of this sub-step are
    // applied by the next call.
    pneu_ValveApply(&a.Valve, &a.V2, &a.V1, dt);
    Pneu_UpdateCompPorts(c, dt);
    return 0;
}

// Hands out addresses inside the component's record, so they hold only until the component is
// deleted. The null stands for the release valve this kind does not have.
void albValve_DeclQuants(tPneuComp *c, tPneuSystem *sys)
{
    auto &a = *static_cast<tALBValve *>(c->Data);
    const char *n = c->Name;
    pneu_DeclDbl(sys, n, "Pressure.In", "Pa", &a.V1.p);
    pneu_DeclDbl(sys, n, "Pressure.Out", "Pa", &a.V2.p);
    pneu_DeclDbl(sys, n, "TargetPressure", "Pa", &a.TargetPressure);
    pneu_DeclDbl(sys, n, "Lever", "", &a.Lever);
    pneu_DeclDbl(sys, n, "pRatio", "", &a.pRatio);
    pneu_DeclDbl(sys, n, "tz", "m", &a.tz);
    pneu_DeclInOutValves(sys, c, &a.V1, &a.V2, &a.Valve, nullptr);
}

// ---- EValve ----

struct tEValve {
    // One V2 serves all outlets, so ports 21 to 23 share the same pressure.
    tPneuVolume V1, V2;        // inlet, outlet volume (all outlets)
    tPneuValve Ctrl, Rel;      // 2-1, 2-3
    const double *zControl_trg, *zRelease_trg; // the slot's commands as they were at New
    double pInit, TInit;
    int ID, nOutlets;
    tPneuEValveSlot *Slot;     // released at Delete
};

// Ports 2 and 21 name the same first outlet, index 0; 22 gives 1 and 23 gives 2.
int eValve_Port(int portNo)
{
    if (portNo == 1 || portNo == 2) return 0;
    if (portNo >= 21 && portNo <= 23) return portNo - 21;
    return -1;
}

// Reads into a local record, so the early returns have nothing to free. The slot is claimed only
// after the component exists, which leaves the ID free when creation fails.
tPneuComp *eValve_New(tPneuSystem *sys, tInfo *inf, const char *kindName, const char *name,
                      const char *prefix, double)
{
    const std::string pre(prefix);
    const char *file = pneu_FileName(inf);
    tEValve e{};
    int32_t nOut = 1, id = -1;
    double V1 = 0, V2 = 0;
    if (pneu_GetPositive(sys, inf, (pre + ".Pressure").c_str(), pneu_p0, &e.pInit) < 0 ||
        pneu_GetTemperature(sys, inf, (pre + ".Temperature").c_str(), 293.15, 1, &e.TInit) < 0 ||
        pneu_GetLong(sys, inf, (pre + ".n_outlets").c_str(), 1, &nOut) < 0 ||
        pneu_GetPositive(sys, inf, (pre + ".1.Volume").c_str(), 1e-4, &V1) < 0 ||
        pneu_GetPositive(sys, inf, (pre + ".2.Volume").c_str(), 1e-4, &V2) < 0)
        return nullptr;
    const std::string idKey = pre + ".ID";
    // The ID has no usable default, so a missing key gets its own message instead of being
    // reported as invalid ID -1.
    if (InfoKeyKind(inf, idKey.c_str()) == 0) {
        Pneu_LogErr(PneuEC_Init, "%s - Key '%s' not found in file %s", sys->Name, idKey.c_str(),
                    file);
        return nullptr;
    }
    if (pneu_GetLong(sys, inf, idKey.c_str(), -1, &id) < 0) return nullptr;
    // Must come before the lookup, since the ID indexes the EValve array directly.
    if (id < 0 || id >= Pneu_nEValve) {
        Pneu_LogErr(PneuEC_Init, "%s - Invalid EValve ID '%d' in file %s", sys->Name, int(id), file);
        return nullptr;
    }
    tPneuEValveSlot &slot = sys->IF.EValve[id];
    // A slot carries one pair of commands and one InUse mark, so it belongs to a single valve at a
    // time.
    if (slot.InUse) {
        Pneu_LogErr(PneuEC_Init, "%s - EValve %s: 'ID %d already used. Please choose a unique ID",
                    sys->Name, name, int(id));
        return nullptr;
    }
    if (pneu_GetValve(sys, inf, (pre + ".CtrlValve").c_str(), &e.Ctrl) < 0 ||
        pneu_GetValve(sys, inf, (pre + ".ReleaseValve").c_str(), &e.Rel) < 0)
        return nullptr;
    // Out-of-range counts are limited without a message: 5 becomes 3, and -2 becomes 0, a valve
    // without delivery ports.
    e.nOutlets = nOut > 3 ? 3 : nOut < 0 ? 0 : int(nOut); // ports 21 .. 23
    e.ID = id;
    tEValve *rec = nullptr;
    tPneuComp *c = pneu_NewCompOf(e, kindName, name, 1, e.nOutlets, &rec);
    if (c == nullptr) return nullptr;
    // From here on use rec, not e: the port pointers must refer to the component's own record, as
    // the local one ends with this function.
    pneu_SetVolume(&rec->V1, V1, rec->pInit, rec->TInit);
    pneu_SetVolume(&rec->V2, V2, rec->pInit, rec->TInit);
    c->Inlet[0].Volume = &rec->V1;
    for (int i = 0; i < c->nOutlet; i++) c->Outlet[i].Volume = &rec->V2;
    slot.InUse = 1;
    rec->Slot = &slot;
    // A missing command reads as a constant 0, so Calc can follow both pointers without a check.
    rec->zControl_trg = slot.zControl_trg != nullptr ? slot.zControl_trg : &pneu_DblZero;
    rec->zRelease_trg = slot.zRelease_trg != nullptr ? slot.zRelease_trg : &pneu_DblZero;
    rec->Ctrl.z = 1.0; // starts fully open
    if (PneuDebug) Pneu_LogInfo("::: Added EValve Comp '%s'\n", name);
    return c;
}

// Reads the commands through their pointers on each sub-step, so the owner only has to change the
// values. Both openings move before the flows are computed.
int eValve_Calc(tPneuComp *c, double dt)
{
    auto &e = *static_cast<tEValve *>(c->Data);
    pneu_ValveToward(&e.Ctrl, dt, *e.zControl_trg);
    pneu_ValveToward(&e.Rel, dt, *e.zRelease_trg);
    pneu_SupplyReleaseStep(c, &e.Ctrl, &e.Rel, &e.V1, &e.V2, dt);
    return 0;
}

// The slot is free again for a valve of the next read.
void eValve_Delete(tPneuComp *c)
{
    auto *e = static_cast<tEValve *>(c->Data);
    // Must precede Pneu_DeleteComp, which frees the record holding Slot. The slot lies in the
    // system's interface block, so the system has to outlive its components.
    if (e != nullptr && e->Slot != nullptr) e->Slot->InUse = 0;
    Pneu_DeleteComp(c);
}

void eValve_DeclQuants(tPneuComp *c, tPneuSystem *sys)
{
    auto &e = *static_cast<tEValve *>(c->Data);
    const char *n = c->Name;
    pneu_DeclDbl(sys, n, "Pressure.In", "Pa", &e.V1.p);
    pneu_DeclDbl(sys, n, "Pressure.Out", "Pa", &e.V2.p);
    pneu_DeclInOutValves(sys, c, &e.V1, &e.V2, &e.Ctrl, &e.Rel);
}

} // namespace

// The common delete is enough here because the record holds no claim outside itself.
const tPneuElementDescr pneu_ALBValve = {albValve_New, albValve_Calc, Pneu_DeleteComp,
                                         albValve_DeclQuants, albValve_Port};
// Needs its own delete to give the slot back; with the common one the ID would stay taken and the
// next read using it would be refused.
const tPneuElementDescr pneu_EValve = {eValve_New, eValve_Calc, eValve_Delete, eValve_DeclQuants,
                                       eValve_Port};
