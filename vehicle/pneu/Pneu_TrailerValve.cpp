// The towing vehicle's trailer control valve (keeps the trailer supply line charged and sets the
// trailer control line from the service-brake control, or from the supply as the park-brake
// control falls; both line volumes published in PneuIF for the trailer's coupling head) and the
// hand-operated park-brake valve (spring-brake line of the truck and park line of the trailer).
// Thread of the owning model; Calc allocates nothing.
#include "vehicle/pneu/Pneu.h"

#include "vehicle/pneu/Pneu_Internal.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// ---- TrailerValve ----

struct tTrailerValve {
    // The component's ports hold the addresses of these volumes, and PneuIF those of V21 and V22,
    // so the record must stay where it was allocated until trailerValve_Delete.
    tPneuVolume V1, V21, V22, V42, V43; // supply, supply line, control line, controls
    tPneuValve Sup, Ctrl, Rel;          // 1-21, 22-(42 or 1), 22-3
    double T3, mp3;
    // TargetPressure is absolute; dpTarget is the width of the band below it in which the control
    // line is neither filled nor vented.
    double pInit, TInit, TargetPressure, dpTarget;
};

// Turns a port number into an index of c->Inlet or c->Outlet as trailerValve_New fills them. The
// index does not tell which array is meant: 1 and 21 both give 0, for V1 as inlet and V21 as
// outlet. Negative results are no index.
int trailerValve_Port(int portNo)
{
    switch (portNo) {
    case 1: return 0;
    case 42: return 1;
    case 43: return 2;
    case 21: return 0;
    case 22: return 1;
    case 41: return -2; // a second service control, not connectable
    default: return -1;
    }
}

// Touches the shared PneuIF only after the last step that can fail, so a failed creation returns
// null and leaves no pointer behind.
tPneuComp *trailerValve_New(tPneuSystem *sys, tInfo *inf, const char *kindName, const char *name,
                            const char *prefix, double)
{
    const std::string pre(prefix);
    auto *t = static_cast<tTrailerValve *>(std::calloc(1, sizeof(tTrailerValve)));
    if (t == nullptr) return nullptr;
    double V[5] = {};
    // Same order as vol[] below: the value read under vk[i] goes to vol[i], so a change to one
    // list needs the same change in the other.
    const char *vk[] = {".1.Volume", ".21.Volume", ".22.Volume", ".42.Volume", ".43.Volume"};
    bool ok = pneu_GetPositive(sys, inf, (pre + ".Pressure").c_str(), pneu_p0, &t->pInit) == 0 &&
              pneu_GetTemperature(sys, inf, (pre + ".Temperature").c_str(), pneu_T0, 0, &t->TInit) == 0 &&
              pneu_GetNonNegative(sys, inf, (pre + ".dpTarget").c_str(), 0.0, &t->dpTarget) == 0;
    for (int i = 0; i < 5 && ok; i++)
        ok = pneu_GetPositive(sys, inf, (pre + vk[i]).c_str(), 3e-4, &V[i]) == 0;
    ok = ok && pneu_GetValve(sys, inf, (pre + ".SupplyValve").c_str(), &t->Sup) == 0 &&
         pneu_GetValve(sys, inf, (pre + ".CtrlValve").c_str(), &t->Ctrl) == 0 &&
         pneu_GetValve(sys, inf, (pre + ".ReleaseValve").c_str(), &t->Rel) == 0;
    tPneuComp *c = ok ? Pneu_CreateComp(t, kindName, name, 3, 2) : nullptr;
    // Reached by a failed reading as well as by a failed Pneu_CreateComp; in both cases no
    // component holds the record yet, so it is freed here.
    if (c == nullptr) {
        std::free(t);
        return nullptr;
    }
    tPneuVolume *vol[] = {&t->V1, &t->V21, &t->V22, &t->V42, &t->V43};
    // All volumes start at one pressure and temperature, so there is no pressure difference
    // between any two of them until a port brings air in or takes it out.
    for (int i = 0; i < 5; i++) pneu_SetVolume(vol[i], V[i], t->pInit, t->TInit);
    c->Inlet[0].Volume = &t->V1;
    c->Inlet[1].Volume = &t->V42;
    c->Inlet[2].Volume = &t->V43;
    c->Outlet[0].Volume = &t->V21;
    c->Outlet[1].Volume = &t->V22;
    t->T3 = pneu_T0;
    t->TargetPressure = pneu_p0;
    // One pair of pointers for all systems: of two such valves, the one created last is the one
    // seen through PneuIF.
    PneuIF.TrailerSupplyVol = &t->V21;
    PneuIF.TrailerBrakeVol = &t->V22;
    if (PneuDebug) Pneu_LogInfo("::: Added TrailerValve Comp '%s'\n", name);
    return c;
}

int trailerValve_Calc(tPneuComp *c, double dt)
{
    auto &t = *static_cast<tTrailerValve *>(c->Data);
    const double p1 = t.V1.p, p21 = t.V21.p, p22 = t.V22.p, p42 = t.V42.p, p43 = t.V43.p;
    // As the park-brake control falls, the control line is set from the supply.
    tPneuVolume *src = &t.V42;
    // With pneu_p0 taken as 1 bar and p1 = 8 bar, a fully charged park-brake control of 8 bar
    // passes the test (7 <= 8), and the service control p42 is followed.
    if (p1 - pneu_p0 <= p43) {
        t.TargetPressure = p42;
    } else {
        // The target rises as p43 falls: with p1 = 8 bar and pneu_p0 as 1 bar, p43 = 5 bar gives 4
        // bar, and a vented control of 1 bar gives the full 8 bar. Both pressures are absolute,
        // hence the added pneu_p0.
        t.TargetPressure = p1 + pneu_p0 - p43;
        src = &t.V1;
    }
    // The supply line has no release valve here. Once p1 is down to p21 or below, the valve
    // closes, so that the line's charge does not run back into a falling supply.
    if (p1 > p21)
        pneu_ValveOpen(&t.Sup, dt, (p1 - p21) / t.Sup.dpOpen);
    else
        pneu_ValveClose(&t.Sup, dt);

    const double trg = t.TargetPressure;
    // Fill, hold or vent: with a target of 4 bar and dpTarget of 0.1 bar the line fills below 3.9,
    // holds from 3.9 to 4 and vents above 4. With the default dpTarget of 0 it holds only at the
    // exact target.
    if (p22 < trg - t.dpTarget) {
        pneu_ValveClose(&t.Rel, dt);
        // Filling waits until the release valve is almost shut; with both open, source air would
        // pass straight to the exhaust.
        if (t.Rel.z < 0.01) pneu_ValveOpen(&t.Ctrl, dt, (trg - p22) / t.Ctrl.dpOpen);
    } else if (p22 <= trg) {
        pneu_ValveClose(&t.Ctrl, dt);
        pneu_ValveClose(&t.Rel, dt);
    } else {
        pneu_ValveClose(&t.Ctrl, dt);
        if (t.Ctrl.z < 0.01) pneu_ValveOpen(&t.Rel, dt, (p22 - t.pInit) / t.Rel.dpOpen);
    }
    // The flows are all computed before one is applied: Ctrl and Rel share V22, and applying the
    // first early would show the other a changed volume. nullptr stands for the atmosphere.
    pneu_ValveFlow(&t.Sup, &t.V21, &t.V1);
    pneu_ValveFlow(&t.Ctrl, &t.V22, src);
    pneu_ValveFlow(&t.Rel, &t.V22, nullptr);
    pneu_ValveApply(&t.Sup, &t.V21, &t.V1, dt);
    // Must name the same src as the flow call, so that the air leaves the volume its flow was
    // computed from.
    pneu_ValveApply(&t.Ctrl, &t.V22, src, dt);
    pneu_ValveApply(&t.Rel, &t.V22, nullptr, dt);
    t.T3 = t.Rel.T;
    t.mp3 = t.Rel.mp;
    Pneu_UpdateCompPorts(c, dt);
    return 0;
}

// Clears each shared pointer only if it still points into this record, so deleting an older valve
// does not disconnect a newer one. This has to happen before Pneu_DeleteComp.
void trailerValve_Delete(tPneuComp *c)
{
    auto *t = static_cast<tTrailerValve *>(c->Data);
    if (t != nullptr && PneuIF.TrailerSupplyVol == &t->V21) PneuIF.TrailerSupplyVol = nullptr;
    if (t != nullptr && PneuIF.TrailerBrakeVol == &t->V22) PneuIF.TrailerBrakeVol = nullptr;
    Pneu_DeleteComp(c);
}

void trailerValve_DeclQuants(tPneuComp *c, tPneuSystem *sys)
{
    auto &t = *static_cast<tTrailerValve *>(c->Data);
    const char *n = c->Name;
    pneu_DeclDbl(sys, n, "1.Pressure", "Pa", &t.V1.p);
    pneu_DeclDbl(sys, n, "21.Pressure", "Pa", &t.V21.p);
    pneu_DeclDbl(sys, n, "22.Pressure", "Pa", &t.V22.p);
    pneu_DeclDbl(sys, n, "42.Pressure", "Pa", &t.V42.p);
    pneu_DeclDbl(sys, n, "43.Pressure", "Pa", &t.V43.p);
    pneu_DeclDbl(sys, n, "TargetPressure", "Pa", &t.TargetPressure);
    pneu_DeclValve(sys, c, "11-21", &t.Sup);
    pneu_DeclValve(sys, c, "11/43-22", &t.Ctrl);
    pneu_DeclValve(sys, c, "22-3", &t.Rel);
    if (pneu_With(sys, sys->DeclQuants.Flux)) {
        pneu_DeclDbl(sys, n, "3.mp", "kg/s", &t.mp3);
        pneu_DeclDbl(sys, n, "3.T", "K", &t.T3);
    }
}

// ---- ParkBrakeValve ----

struct tParkBrakeValve {
    tPneuVolume V1, V21, V22;              // supply, truck spring-brake line, trailer park line
    tPneuValve TrkSup, TrkRel, TrlSup, TrlRel;
    double T3, mp3, pInit, TInit;
    // Measured above atmosphere: parkLine adds pneu_p0 to them. The targets below are absolute.
    double TrkRelPressure, TrlRelPressure; // [Pa]
    double Target21, Target22;             // [Pa]
    // Address of the slot, not of the lever value, so the owner can connect another variable, or
    // none, after creation.
    double *const *LeverSlot;              // IF.In[1]
    double Lever;
    int32_t LeverState; // 1 applied, 0 released
};

int parkBrakeValve_Port(int portNo)
{
    switch (portNo) {
    case 1: return 0;
    case 21: return 0;
    case 22: return 1;
    default: return -1;
    }
}

tPneuComp *parkBrakeValve_New(tPneuSystem *sys, tInfo *inf, const char *kindName,
                              const char *name, const char *prefix, double)
{
    // A connected lever is required because its value is read further down; parkBrakeValve_Calc
    // later takes an emptied slot as lever 0, which is released.
    if (sys->IF.In[1] == nullptr) {
        Pneu_LogErr(PneuEC_Init, "%s - ParkBrakeValve %s: 'pSys'->IF.In[1] needs to be connected!",
                    sys->Name, name);
        return nullptr;
    }
    const std::string pre(prefix);
    auto *k = static_cast<tParkBrakeValve *>(std::calloc(1, sizeof(tParkBrakeValve)));
    if (k == nullptr) return nullptr;
    double V1 = 0, V21 = 0, V22 = 0;
    const bool ok =
        pneu_GetPositive(sys, inf, (pre + ".Pressure").c_str(), pneu_p0, &k->pInit) == 0 &&
        pneu_GetTemperature(sys, inf, (pre + ".Temperature").c_str(), pneu_T0, 0, &k->TInit) == 0 &&
        pneu_GetPositive(sys, inf, (pre + ".1.Volume").c_str(), 3e-4, &V1) == 0 &&
        pneu_GetPositive(sys, inf, (pre + ".21.Volume").c_str(), 3e-4, &V21) == 0 &&
        pneu_GetPositive(sys, inf, (pre + ".22.Volume").c_str(), 3e-4, &V22) == 0 &&
        pneu_GetValve(sys, inf, (pre + ".Truck.SupplyValve").c_str(), &k->TrkSup) == 0 &&
        pneu_GetValve(sys, inf, (pre + ".Truck.ReleaseValve").c_str(), &k->TrkRel) == 0 &&
        pneu_GetValve(sys, inf, (pre + ".Trailer.SupplyValve").c_str(), &k->TrlSup) == 0 &&
        pneu_GetValve(sys, inf, (pre + ".Trailer.ReleaseValve").c_str(), &k->TrlRel) == 0 &&
        pneu_GetDbl(sys, inf, (pre + ".Truck.ReleasePressure").c_str(), 6.0 * pneu_p0,
                    &k->TrkRelPressure) == 0 &&
        pneu_GetDbl(sys, inf, (pre + ".Trailer.ReleasePressure").c_str(), 6.0 * pneu_p0,
                    &k->TrlRelPressure) == 0;
    tPneuComp *c = ok ? Pneu_CreateComp(k, kindName, name, 1, 2) : nullptr;
    if (c == nullptr) {
        std::free(k);
        return nullptr;
    }
    pneu_SetVolume(&k->V1, V1, k->pInit, k->TInit);
    pneu_SetVolume(&k->V21, V21, k->pInit, k->TInit);
    pneu_SetVolume(&k->V22, V22, k->pInit, k->TInit);
    c->Inlet[0].Volume = &k->V1;
    c->Outlet[0].Volume = &k->V21;
    c->Outlet[1].Volume = &k->V22;
    k->T3 = pneu_T0;
    k->Target21 = k->Target22 = pneu_p0;
    k->LeverSlot = &sys->IF.In[1];
    k->Lever = *sys->IF.In[1];
    k->LeverState = k->Lever > 0.0 ? 1 : 0;
    if (PneuDebug) Pneu_LogInfo("::: Added ParkBrakeValve Comp '%s'\n", name);
    return c;
}

// Opens fully with the opening rate: the released lever connects the line to the supply.
void openFull(tPneuValve &v, double dt)
{
    // First-order approach to 1: with kOpen * dt = 0.1, an opening of 0.5 becomes 0.55. If kOpen *
    // dt is 1.5, a closed valve would reach 1.5, and the clamp cuts it to 1.
    v.z = std::clamp((1.0 - v.kOpen * dt) * v.z + v.kOpen * dt, 0.0, 1.0);
}

void parkLine(const tParkBrakeValve &k, const tPneuVolume &line, tPneuValve &sup, tPneuValve &rel,
              double pRel, double &target, double dt)
{
    // Lever 1 gives atmospheric pressure, which empties the line. With pRel = 6 bar and pneu_p0
    // taken as 1 bar, lever 0.5 gives 4 bar and 0.25 gives 5.5 bar.
    target = pRel * (1.0 - k.Lever) + pneu_p0;
    if (line.p <= target) {
        // The release valve is tested before it is closed further, so the supply starts to open
        // one step after rel has dropped below 0.01.
        if (rel.z < 0.01) openFull(sup, dt);
        pneu_ValveClose(&rel, dt);
    } else {
        pneu_ValveClose(&sup, dt);
        if (sup.z < 0.01)
            pneu_ValveOpen(&rel, dt, (line.p - target) / (k.V1.p - pRel + pneu_p0));
    }
}

int parkBrakeValve_Calc(tPneuComp *c, double dt)
{
    auto &k = *static_cast<tParkBrakeValve *>(c->Data);
    const double *lever = *k.LeverSlot;
    k.Lever = lever != nullptr ? *lever : 0.0;
    // Released: no target is controlled, and both lines are joined to the supply. The threshold
    // counts a lever that is almost 0 as released.
    if (k.Lever <= 1e-6) {
        k.LeverState = 0;
        if (k.TrkRel.z < 0.01) openFull(k.TrkSup, dt);
        pneu_ValveClose(&k.TrkRel, dt);
        k.TrkRel.z = std::clamp(k.TrkRel.z, 0.0, 1.0);
        // The trailer pair copies the truck pair, which overwrites what parkLine left in it; the
        // interlock on TrkRel thus serves both lines.
        k.TrlSup.z = k.TrkSup.z;
        k.TrlRel.z = k.TrkRel.z;
        k.Target21 = k.Target22 = k.V1.p;
    } else {
        k.LeverState = 1;
        parkLine(k, k.V21, k.TrkSup, k.TrkRel, k.TrkRelPressure, k.Target21, dt);
        parkLine(k, k.V22, k.TrlSup, k.TrlRel, k.TrlRelPressure, k.Target22, dt);
    }
    // Both lines draw on V1, so here too every flow is computed before the first one is applied.
    pneu_ValveFlow(&k.TrkSup, &k.V21, &k.V1);
    pneu_ValveFlow(&k.TrkRel, &k.V21, nullptr);
    pneu_ValveFlow(&k.TrlSup, &k.V22, &k.V1);
    pneu_ValveFlow(&k.TrlRel, &k.V22, nullptr);
    k.mp3 = k.TrkRel.mp + k.TrlRel.mp;
    // Mean weighted by mass flow: 0.01 kg/s at 300 K and 0.03 kg/s at 280 K give 285 K. Without
    // flow the last temperature stays, and nothing is divided by zero.
    if (k.mp3 != 0.0) k.T3 = (k.TrkRel.mp * k.TrkRel.T + k.TrlRel.mp * k.TrlRel.T) / k.mp3;
    pneu_ValveApply(&k.TrkSup, &k.V21, &k.V1, dt);
    pneu_ValveApply(&k.TrlSup, &k.V22, &k.V1, dt);
    pneu_ValveApply(&k.TrkRel, &k.V21, nullptr, dt);
    pneu_ValveApply(&k.TrlRel, &k.V22, nullptr, dt);
    Pneu_UpdateCompPorts(c, dt);
    return 0;
}

void parkBrakeValve_DeclQuants(tPneuComp *c, tPneuSystem *sys)
{
    auto &k = *static_cast<tParkBrakeValve *>(c->Data);
    const char *n = c->Name;
    pneu_DeclLong(sys, n, "LeverState", &k.LeverState, 3);
    pneu_DeclDbl(sys, n, "Lever", "", &k.Lever);
    pneu_DeclDbl(sys, n, "21.TargetPressure", "Pa", &k.Target21);
    pneu_DeclDbl(sys, n, "22.TargetPressure", "Pa", &k.Target22);
    pneu_DeclDbl(sys, n, "1.Pressure", "Pa", &k.V1.p);
    pneu_DeclDbl(sys, n, "21.Pressure", "Pa", &k.V21.p);
    pneu_DeclDbl(sys, n, "22.Pressure", "Pa", &k.V22.p);
    if (pneu_With(sys, sys->DeclQuants.Temperature)) {
        pneu_DeclDbl(sys, n, "1.Temperature", "K", &k.V1.T);
        pneu_DeclDbl(sys, n, "21.Temperature", "K", &k.V21.T);
        pneu_DeclDbl(sys, n, "22.Temperature", "K", &k.V22.T);
    }
    if (pneu_With(sys, sys->DeclQuants.Density)) {
        pneu_DeclDbl(sys, n, "1.Density", "kg/m^3", &k.V1.rho);
        pneu_DeclDbl(sys, n, "21.Density", "kg/m^3", &k.V21.rho);
        pneu_DeclDbl(sys, n, "22.Density", "kg/m^3", &k.V22.rho);
    }
    pneu_DeclValve(sys, c, "1-21", &k.TrkSup);
    pneu_DeclValve(sys, c, "21-3", &k.TrkRel);
    pneu_DeclValve(sys, c, "1-22", &k.TrlSup);
    pneu_DeclValve(sys, c, "22-3", &k.TrlRel);
    if (pneu_With(sys, sys->DeclQuants.Flux)) {
        pneu_DeclDbl(sys, n, "3.mp", "kg/s", &k.mp3);
        pneu_DeclDbl(sys, n, "3.T", "K", &k.T3);
    }
}

} // namespace

const tPneuElementDescr pneu_TrailerValve = {trailerValve_New, trailerValve_Calc,
                                             trailerValve_Delete, trailerValve_DeclQuants,
                                             trailerValve_Port};
// Pneu_DeleteComp serves directly, as parkBrakeValve_New puts no pointer to its record into a
// shared interface.
const tPneuElementDescr pneu_ParkBrakeValve = {parkBrakeValve_New, parkBrakeValve_Calc,
                                               Pneu_DeleteComp, parkBrakeValve_DeclQuants,
                                               parkBrakeValve_Port};
