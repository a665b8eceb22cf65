// The dual-circuit foot brake valve (pedal to two delivery pressures, or four openings commanded
// by the owner) and the relay valve (delivery follows a control pressure), built from the valve
// element of every valve-type kind. Thread of the owning model; Calc allocates nothing.
#include "vehicle/pneu/Pneu.h"

#include "vehicle/pneu/Pneu_Internal.h"

#include <cstdlib>
#include <string>

namespace {

// ---- FootValve ----

struct tFootValve {
    // Circuit 2 stands before circuit 1, here and in the port arrays.
    tPneuVolume V12, V11, V22, V21;     // supply 2, supply 1, delivery 2, delivery 1
    tPneuValve S2, S1, R2, R1;          // supply (12-22, 11-21), release (22-3, 21-3)
    double TInit, pInit, pMax;          // [K], [Pa], [Pa]
    double TargetPressure, dpTarget;    // [Pa]
    // Kept as the address of the slot, so a pedal that is connected anew or taken away after
    // creation is noticed at the next step.
    double *const *PedalSlot;           // IF.In[0]: the pedal, read at every step
    double Brake;                       // pedal of the last step
    const double *Override;             // IF.FootValve.z
    double T3, mp3;                     // exhaust [K], [kg/s]
    // Addresses of slots inside the system, which lets footValve_Delete clear them without being
    // handed the system. The system must therefore outlive the component.
    double **POut[2];                   // IF.FootValve.p, pointed at the delivery pressures
};

// The indices follow the circuit order of footValve_New: 12 and 22 give 0, 11 and 21 give 1.
// Exchanging them here alone would cross the two circuits.
int footValve_Port(int portNo)
{
    switch (portNo) {
    case 11: return 1;
    case 12: return 0;
    case 21: return 1;
    case 22: return 0;
    case 4: return -2; // the pedal: mechanical
    default: return -1;
    }
}

tPneuComp *footValve_New(tPneuSystem *sys, tInfo *inf, const char *kindName, const char *name,
                         const char *prefix, double)
{
    if (sys->IF.In[0] == nullptr) {
        Pneu_LogErr(PneuEC_Init, "%s - FootValve %s: 'pSys'->IF.In[0] needs to be connected!",
                    sys->Name, name);
        return nullptr;
    }
    const std::string pre(prefix);
    auto *f = static_cast<tFootValve *>(std::calloc(1, sizeof(tFootValve)));
    if (f == nullptr) return nullptr;
    double V12 = 0, V22 = 0, V11 = 0, V21 = 0;
    // The chain stops at the first reading that fails; the record is then freed below without a
    // component having been created.
    const bool ok =
        pneu_GetPositive(sys, inf, (pre + ".12.Volume").c_str(), 3e-4, &V12) == 0 &&
        pneu_GetPositive(sys, inf, (pre + ".22.Volume").c_str(), 3e-4, &V22) == 0 &&
        pneu_GetPositive(sys, inf, (pre + ".11.Volume").c_str(), 3e-4, &V11) == 0 &&
        pneu_GetPositive(sys, inf, (pre + ".21.Volume").c_str(), 3e-4, &V21) == 0 &&
        pneu_GetPositive(sys, inf, (pre + ".Pressure").c_str(), pneu_p0, &f->pInit) == 0 &&
        pneu_GetTemperature(sys, inf, (pre + ".Temperature").c_str(), pneu_T0, 0, &f->TInit) == 0 &&
        pneu_GetDbl(sys, inf, (pre + ".pMax").c_str(), 700000.0, &f->pMax) == 0 &&
        pneu_GetNonNegative(sys, inf, (pre + ".dpTarget").c_str(), 0.0, &f->dpTarget) == 0 &&
        pneu_GetValve(sys, inf, (pre + ".2.SupplyValve").c_str(), &f->S2) == 0 &&
        pneu_GetValve(sys, inf, (pre + ".1.SupplyValve").c_str(), &f->S1) == 0 &&
        pneu_GetValve(sys, inf, (pre + ".2.ReleaseValve").c_str(), &f->R2) == 0 &&
        pneu_GetValve(sys, inf, (pre + ".1.ReleaseValve").c_str(), &f->R1) == 0;
    tPneuComp *c = ok ? Pneu_CreateComp(f, kindName, name, 2, 2) : nullptr;
    if (c == nullptr) {
        std::free(f);
        return nullptr;
    }
    pneu_SetVolume(&f->V12, V12, f->pInit, f->TInit);
    pneu_SetVolume(&f->V22, V22, f->pInit, f->TInit);
    pneu_SetVolume(&f->V11, V11, f->pInit, f->TInit);
    pneu_SetVolume(&f->V21, V21, f->pInit, f->TInit);
    c->Inlet[0].Volume = &f->V12;
    c->Inlet[1].Volume = &f->V11;
    c->Outlet[0].Volume = &f->V22;
    c->Outlet[1].Volume = &f->V21;
    f->TargetPressure = pneu_p0;
    f->T3 = pneu_T0;
    f->PedalSlot = &sys->IF.In[0];
    f->Override = sys->IF.FootValve.z;
    f->POut[0] = &sys->IF.FootValve.p[0];
    f->POut[1] = &sys->IF.FootValve.p[1];
    // Published only once creation can no longer fail. The owner gets live pointers into the
    // record, so it reads the delivery pressures of the latest step without a call.
    sys->IF.FootValve.p[0] = &f->V22.p;
    sys->IF.FootValve.p[1] = &f->V21.p;
    if (PneuDebug) Pneu_LogInfo("::: Added FootValve Comp '%s'\n", name);
    return c;
}

// One circuit's control: apply below the hold band, release above the target.
void footCircuit(const tFootValve &f, const tPneuVolume &del, tPneuValve &sup, tPneuValve &rel,
                 double dt)
{
    // Both circuits follow the same target but look only at their own delivery pressure, so one
    // may still be filling while the other already holds.
    const double p = del.p, trg = f.TargetPressure;
    // With a target of 4 bar and dpTarget of 0.2 bar, a delivery of 3.7 bar is filled, 3.9 bar is
    // held and 4.1 bar is released. The band keeps the valves from alternating around the target.
    if (p < trg - f.dpTarget) {
        pneu_ValveClose(&rel, dt);
        // The supply opens only when the release is nearly shut, or supply air would escape
        // through the exhaust. The demand is the missing pressure in units of dpOpen, so it
        // shrinks as the delivery nears the target.
        if (rel.z < 0.05) pneu_ValveOpen(&sup, dt, (trg - p) / sup.dpOpen);
    } else if (p <= trg) {
        pneu_ValveClose(&sup, dt);
        pneu_ValveClose(&rel, dt);
    } else {
        pneu_ValveClose(&sup, dt);
        // The demand is taken against atmosphere, not against the target: at 4 bar, with a target
        // of 3.9 bar and pneu_p0 as 1 bar, it is 3 bar over dpOpen.
        if (sup.z < 0.05) pneu_ValveOpen(&rel, dt, (p - pneu_p0) / rel.dpOpen);
    }
}

int footValve_Calc(tPneuComp *c, double dt)
{
    auto &f = *static_cast<tFootValve *>(c->Data);
    // The first entry alone decides for all four, so an owner who commands the openings has to
    // fill in the whole set. They are taken over as they are, without opening rate or interlock,
    // and Brake and TargetPressure keep their last values meanwhile.
    if (f.Override[0] > Pneu_Unset) {
        f.S2.z = f.Override[0];
        f.S1.z = f.Override[1];
        f.R2.z = f.Override[2];
        f.R1.z = f.Override[3];
    } else {
        const double *pedal = *f.PedalSlot;
        // A slot emptied after creation counts as a pedal at rest.
        f.Brake = pedal != nullptr ? *pedal : 0.0;
        // pMax is an absolute pressure: with 700000 Pa and pneu_p0 taken as 100000 Pa, half pedal
        // gives 400000 Pa. Pedal 0 gives atmosphere, which vents both circuits.
        f.TargetPressure = pneu_p0 + f.Brake * (f.pMax - pneu_p0);
        footCircuit(f, f.V22, f.S2, f.R2, dt);
        footCircuit(f, f.V21, f.S1, f.R1, dt);
    }
    // Per circuit both flows from the state before either is applied.
    pneu_ValveFlow(&f.R2, &f.V22, nullptr);
    pneu_ValveFlow(&f.S2, &f.V22, &f.V12);
    pneu_ValveApply(&f.R2, &f.V22, nullptr, dt);
    pneu_ValveApply(&f.S2, &f.V22, &f.V12, dt);
    // Circuit 1 can be computed after circuit 2 has been applied, because the two have no volume
    // in common.
    pneu_ValveFlow(&f.R1, &f.V21, nullptr);
    pneu_ValveFlow(&f.S1, &f.V21, &f.V11);
    pneu_ValveApply(&f.R1, &f.V21, nullptr, dt);
    pneu_ValveApply(&f.S1, &f.V21, &f.V11, dt);
    f.mp3 = f.R2.mp + f.R1.mp;
    // Mixes the two exhaust temperatures by mass flow; when nothing flows out, T3 keeps its last
    // value instead of dividing by zero.
    if (f.mp3 != 0.0) f.T3 = (f.R2.mp * f.R2.T + f.R1.mp * f.R1.T) / f.mp3;
    // Follows the last Apply, so it finds the volumes as this step leaves them.
    Pneu_UpdateCompPorts(c, dt);
    return 0;
}

void footValve_Delete(tPneuComp *c)
{
    auto *f = static_cast<tFootValve *>(c->Data);
    if (f != nullptr) { // the system's interface must not keep pointers into the record
        // Cleared only while the slot still shows this record's pressure; a foot valve created
        // later on the same system may have taken it over, and its pointer has to survive.
        if (*f->POut[0] == &f->V22.p) *f->POut[0] = nullptr;
        if (*f->POut[1] == &f->V21.p) *f->POut[1] = nullptr;
    }
    Pneu_DeleteComp(c);
}

// Passes addresses of fields in the record, so the declared quantities are valid no longer than
// the record itself.
void footValve_DeclQuants(tPneuComp *c, tPneuSystem *sys)
{
    auto &f = *static_cast<tFootValve *>(c->Data);
    const char *n = c->Name;
    pneu_DeclDbl(sys, n, "Brake", "", &f.Brake);
    pneu_DeclDbl(sys, n, "TargetPressure", "Pa", &f.TargetPressure);
    pneu_DeclDbl(sys, n, "11.Pressure", "Pa", &f.V11.p);
    pneu_DeclDbl(sys, n, "12.Pressure", "Pa", &f.V12.p);
    pneu_DeclDbl(sys, n, "21.Pressure", "Pa", &f.V21.p);
    pneu_DeclDbl(sys, n, "22.Pressure", "Pa", &f.V22.p);
    if (pneu_With(sys, sys->DeclQuants.Temperature)) {
        pneu_DeclDbl(sys, n, "11.Temperature", "K", &f.V11.T);
        pneu_DeclDbl(sys, n, "12.Temperature", "K", &f.V12.T);
        pneu_DeclDbl(sys, n, "21.Temperature", "K", &f.V21.T);
        pneu_DeclDbl(sys, n, "22.Temperature", "K", &f.V22.T);
    }
    if (pneu_With(sys, sys->DeclQuants.Density)) {
        pneu_DeclDbl(sys, n, "11.Density", "kg/m^3", &f.V11.rho);
        pneu_DeclDbl(sys, n, "12.Density", "kg/m^3", &f.V12.rho);
        pneu_DeclDbl(sys, n, "21.Density", "kg/m^3", &f.V21.rho);
        pneu_DeclDbl(sys, n, "22.Density", "kg/m^3", &f.V22.rho);
    }
    pneu_DeclValve(sys, c, "11-21", &f.S1);
    pneu_DeclValve(sys, c, "12-22", &f.S2);
    pneu_DeclValve(sys, c, "21-3", &f.R1);
    pneu_DeclValve(sys, c, "22-3", &f.R2);
    if (pneu_With(sys, sys->DeclQuants.Flux)) {
        pneu_DeclDbl(sys, n, "3.mp", "kg/s", &f.mp3);
        pneu_DeclDbl(sys, n, "3.T", "K", &f.T3);
    }
}

// ---- RelayValve ----

struct tRelayValve {
    tPneuVolume V4, V1, V2;  // control, supply, delivery
    tPneuValve Ctrl, Sup, Rel; // 2-4, 1-2, 2-3
    // dpTarget is the hold band below the control pressure; mp3 and T3 describe the exhaust
    // through Rel.
    double dpTarget, pInit, TInit, T3, mp3;
};

// The control port is the first inlet and the supply the second, as relayValve_New sets them;
// delivery is the only outlet, so 4 and 2 both give 0.
int relayValve_Port(int portNo)
{
    switch (portNo) {
    case 4: return 0;
    case 1: return 1;
    case 2: return 0;
    default: return -1; // 3 is the atmosphere
    }
}

tPneuComp *relayValve_New(tPneuSystem *sys, tInfo *inf, const char *kindName, const char *name,
                          const char *prefix, double)
{
    const std::string pre(prefix);
    auto *r = static_cast<tRelayValve *>(std::calloc(1, sizeof(tRelayValve)));
    if (r == nullptr) return nullptr;
    double V1 = 0, V2 = 0, V4 = 0;
    const bool ok =
        pneu_GetPositive(sys, inf, (pre + ".Pressure").c_str(), pneu_p0, &r->pInit) == 0 &&
        pneu_GetTemperature(sys, inf, (pre + ".Temperature").c_str(), pneu_T0, 0, &r->TInit) == 0 &&
        pneu_GetNonNegative(sys, inf, (pre + ".dpTarget").c_str(), 0.0, &r->dpTarget) == 0 &&
        pneu_GetPositive(sys, inf, (pre + ".1.Volume").c_str(), 3e-4, &V1) == 0 &&
        pneu_GetPositive(sys, inf, (pre + ".2.Volume").c_str(), 3e-4, &V2) == 0 &&
        pneu_GetPositive(sys, inf, (pre + ".4.Volume").c_str(), 3e-4, &V4) == 0 &&
        pneu_GetValve(sys, inf, (pre + ".CtrlValve").c_str(), &r->Ctrl) == 0 &&
        pneu_GetValve(sys, inf, (pre + ".SupplyValve").c_str(), &r->Sup) == 0 &&
        pneu_GetValve(sys, inf, (pre + ".ReleaseValve").c_str(), &r->Rel) == 0;
    tPneuComp *c = ok ? Pneu_CreateComp(r, kindName, name, 2, 1) : nullptr;
    // Until Pneu_CreateComp succeeds the record belongs to this function, so both kinds of failure
    // free it here.
    if (c == nullptr) {
        std::free(r);
        return nullptr;
    }
    pneu_SetVolume(&r->V1, V1, r->pInit, r->TInit);
    pneu_SetVolume(&r->V2, V2, r->pInit, r->TInit);
    pneu_SetVolume(&r->V4, V4, r->pInit, r->TInit);
    c->Inlet[0].Volume = &r->V4;
    c->Inlet[1].Volume = &r->V1;
    c->Outlet[0].Volume = &r->V2;
    r->T3 = pneu_T0;
    if (PneuDebug) Pneu_LogInfo("::: Added RelayValve Comp '%s'\n", name);
    return c;
}

// Makes the delivery V2 follow the control pressure p4 by one of three phases, then moves the air.
// Only one of Sup and Rel is told to open in a step, and each waits for the other to be nearly
// shut.
int relayValve_Calc(tPneuComp *c, double dt)
{
    auto &r = *static_cast<tRelayValve *>(c->Data);
    const double p4 = r.V4.p, p1 = r.V1.p, p2 = r.V2.p;
    // With p4 = 5 bar and dpTarget of 0.1 bar, a delivery below 4.9 bar is filled, from 4.9 to 5
    // bar it is held, and above 5 bar it is released.
    if (p2 < p4 - r.dpTarget) { // apply
        pneu_ValveClose(&r.Rel, dt);
        // While the release valve is still closing, Sup and Ctrl are left at the opening they
        // have.
        if (r.Rel.z < 0.01) {
            // The supply can lift the delivery to p4 only if it is at least that high itself: with
            // p4 = 5 bar, a supply of 8 bar is used, but one of 4 bar is not.
            if (p4 <= p1) {
                pneu_ValveClose(&r.Ctrl, dt);
                if (r.Ctrl.z < 0.01) pneu_ValveOpen(&r.Sup, dt, (p4 - p2) / r.Sup.dpOpen);
            } else { // the control line feeds the delivery itself
                pneu_ValveClose(&r.Sup, dt);
                // Waits for Sup to shut, since an open supply at lower pressure could take the
                // control air away from the delivery.
                if (r.Sup.z < 0.01) pneu_ValveOpen(&r.Ctrl, dt, (p4 - p2) / r.Ctrl.dpOpen);
            }
        }
    } else if (p2 <= p4) { // hold
        pneu_ValveClose(&r.Sup, dt);
        pneu_ValveClose(&r.Ctrl, dt);
        pneu_ValveClose(&r.Rel, dt);
    } else { // release
        pneu_ValveClose(&r.Sup, dt);
        // Both ways out of the delivery stay as they are until the supply is nearly shut;
        // otherwise the supply would drain through the exhaust.
        if (r.Sup.z < 0.01) {
            // Delivery air also returns to the lower control line here, so Ctrl and Rel are open
            // together, each with its own demand: over p4 for Ctrl, over atmosphere for Rel.
            pneu_ValveOpen(&r.Ctrl, dt, (p2 - p4) / r.Ctrl.dpOpen);
            pneu_ValveOpen(&r.Rel, dt, (p2 - pneu_p0) / r.Rel.dpOpen);
        }
    }
    // V2 takes part in all three flows, so they are computed from one common state before the
    // first Apply changes it.
    pneu_ValveFlow(&r.Ctrl, &r.V2, &r.V4);
    pneu_ValveFlow(&r.Sup, &r.V2, &r.V1);
    pneu_ValveFlow(&r.Rel, &r.V2, nullptr);
    r.T3 = r.Rel.T;
    r.mp3 = r.Rel.mp;
    pneu_ValveApply(&r.Ctrl, &r.V2, &r.V4, dt);
    pneu_ValveApply(&r.Sup, &r.V2, &r.V1, dt);
    pneu_ValveApply(&r.Rel, &r.V2, nullptr, dt);
    Pneu_UpdateCompPorts(c, dt);
    return 0;
}

void relayValve_DeclQuants(tPneuComp *c, tPneuSystem *sys)
{
    auto &r = *static_cast<tRelayValve *>(c->Data);
    const char *n = c->Name;
    pneu_DeclDbl(sys, n, "4.Pressure", "Pa", &r.V4.p);
    pneu_DeclDbl(sys, n, "2.Pressure", "Pa", &r.V2.p);
    pneu_DeclDbl(sys, n, "1.Pressure", "Pa", &r.V1.p);
    // Temperatures, densities and exhaust values are declared only if their group is switched on;
    // pressures and valves are declared in any case.
    if (pneu_With(sys, sys->DeclQuants.Temperature)) {
        pneu_DeclDbl(sys, n, "1.Temperature", "K", &r.V1.T);
        pneu_DeclDbl(sys, n, "2.Temperature", "K", &r.V2.T);
        pneu_DeclDbl(sys, n, "4.Temperature", "K", &r.V4.T);
    }
    if (pneu_With(sys, sys->DeclQuants.Density)) {
        pneu_DeclDbl(sys, n, "1.Density", "kg/m^3", &r.V1.rho);
        pneu_DeclDbl(sys, n, "2.Density", "kg/m^3", &r.V2.rho);
        pneu_DeclDbl(sys, n, "4.Density", "kg/m^3", &r.V4.rho);
    }
    pneu_DeclValve(sys, c, "4-2", &r.Ctrl);
    pneu_DeclValve(sys, c, "1-2", &r.Sup);
    pneu_DeclValve(sys, c, "2-3", &r.Rel);
    if (pneu_With(sys, sys->DeclQuants.Flux)) {
        pneu_DeclDbl(sys, n, "3.mp", "kg/s", &r.mp3);
        pneu_DeclDbl(sys, n, "3.T", "K", &r.T3);
    }
}

} // namespace

const tPneuElementDescr pneu_FootValve = {footValve_New, footValve_Calc, footValve_Delete,
                                          footValve_DeclQuants, footValve_Port};
// No delete function of its own is needed: unlike the foot valve, the relay valve leaves no
// pointers in the system's interface.
const tPneuElementDescr pneu_RelayValve = {relayValve_New, relayValve_Calc, Pneu_DeleteComp,
                                           relayValve_DeclQuants, relayValve_Port};
