// The passive components: the reservoir (optionally invariant: a source of constant state), the
// T-piece, and the trailer coupling head, whose outlets are the towing vehicle's trailer-valve
// volumes. Each holds at most one volume and moves air only through its pipes' flows. Thread of
// the owning model; Calc allocates nothing.
#include "vehicle/pneu/Pneu.h"

#include "vehicle/pneu/Pneu_Internal.h"

#include <cstdlib>
#include <string>

namespace {

// ---- Reservoir ----

struct tReservoir {
    tPneuVolume Vol;
    int32_t Invariant; // non-zero: the state never changes
};

int reservoir_Port(int portNo)
{
    if (portNo == 1 || portNo == 2) return 0;
    if (portNo >= 11 && portNo <= 15) return portNo - 11;
    if (portNo >= 21 && portNo <= 25) return portNo - 21;
    return -1;
}

tPneuComp *reservoir_New(tPneuSystem *sys, tInfo *inf, const char *kindName, const char *name,
                         const char *prefix, double)
{
    const std::string pre(prefix);
    double V = 0, p = 0, T = 0;
    int32_t inv = 0;
    if (pneu_GetPositive(sys, inf, (pre + ".Volume").c_str(), 0.1, &V) < 0 ||
        pneu_GetPositive(sys, inf, (pre + ".Pressure").c_str(), pneu_p0, &p) < 0 ||
        pneu_GetTemperature(sys, inf, (pre + ".Temperature").c_str(), pneu_T0, 1, &T) < 0 ||
        pneu_GetLong(sys, inf, (pre + ".Invariant").c_str(), 0, &inv) < 0)
        return nullptr;
    auto *r = static_cast<tReservoir *>(std::calloc(1, sizeof(tReservoir)));
    if (r == nullptr) return nullptr;
    pneu_SetVolume(&r->Vol, V, p, T);
    r->Invariant = inv;
    tPneuComp *c = Pneu_CreateComp(r, kindName, name, 5, 5);
    if (c == nullptr) {
        std::free(r);
        return nullptr;
    }
    for (int i = 0; i < 5; i++) c->Inlet[i].Volume = c->Outlet[i].Volume = &r->Vol;
    if (PneuDebug) Pneu_LogInfo("::: Added Reservoir Comp '%s'\n", name);
    return c;
}

int reservoir_Calc(tPneuComp *c, double h)
{
    if (static_cast<const tReservoir *>(c->Data)->Invariant == 0) Pneu_UpdateCompPorts(c, h);
    return 0;
}

void volume_DeclQuants(tPneuComp *c, tPneuSystem *sys)
{
    pneu_DeclVolume(sys, c, "", c->Inlet[0].Volume);
}

// ---- TPiece ----

struct tTPiece {
    tPneuVolume Vol; // 0.0002 m^3
    double Caliber;  // [m], stored only
};

int tpiece_Port(int portNo)
{
    if (portNo == 1) return 0;
    if (portNo == 21 || portNo == 22) return portNo - 21;
    return -1;
}

tPneuComp *tpiece_New(tPneuSystem *sys, tInfo *inf, const char *kindName, const char *name,
                      const char *prefix, double)
{
    const std::string pre(prefix);
    double cal = 0, p = 0, T = 0;
    if (pneu_GetPositive(sys, inf, (pre + ".Caliber").c_str(), 0.008, &cal) < 0 ||
        pneu_GetPositive(sys, inf, (pre + ".Pressure").c_str(), pneu_p0, &p) < 0 ||
        pneu_GetTemperature(sys, inf, (pre + ".Temperature").c_str(), pneu_T0, 0, &T) < 0)
        return nullptr;
    auto *t = static_cast<tTPiece *>(std::calloc(1, sizeof(tTPiece)));
    if (t == nullptr) return nullptr;
    pneu_SetVolume(&t->Vol, 0.0002, p, T);
    t->Caliber = cal;
    tPneuComp *c = Pneu_CreateComp(t, kindName, name, 1, 2);
    if (c == nullptr) {
        std::free(t);
        return nullptr;
    }
    c->Inlet[0].Volume = c->Outlet[0].Volume = c->Outlet[1].Volume = &t->Vol;
    if (PneuDebug) Pneu_LogInfo("::: Added TPiece Comp '%s'\n", name);
    return c;
}

int tpiece_Calc(tPneuComp *c, double h)
{
    Pneu_UpdateCompPorts(c, h);
    return 0;
}

// ---- Trailer: the coupling head of a trailer's system ----

struct tTrailerHead {
    intptr_t Reserved;
    tPneuVolume *Supply; // the towing vehicle's trailer supply line (its valve's port 21)
    tPneuVolume *Brake;  // its trailer control line (port 22)
    int Reported;        // the loss of the towing valve was reported
};

int couplingOk(tPneuComp *c);

int trailer_Port(int portNo)
{
    if (portNo == 21 || portNo == 22) return portNo - 21;
    return -1;
}

tPneuComp *trailer_New(tPneuSystem *sys, tInfo *, const char *kindName, const char *name,
                       const char *, double)
{
    if (PneuIF.TrailerSupplyVol == nullptr || PneuIF.TrailerBrakeVol == nullptr) {
        Pneu_LogErr(PneuEC_Init, "%s - Trailer: No 'TrailerValve' available!", sys->Name);
        return nullptr;
    }
    auto *t = static_cast<tTrailerHead *>(std::calloc(1, sizeof(tTrailerHead)));
    if (t == nullptr) return nullptr;
    t->Supply = PneuIF.TrailerSupplyVol;
    t->Brake = PneuIF.TrailerBrakeVol;
    tPneuComp *c = Pneu_CreateComp(t, kindName, name, 0, 2);
    if (c == nullptr) {
        std::free(t);
        return nullptr;
    }
    c->Outlet[0].Volume = t->Supply;
    c->Outlet[1].Volume = t->Brake;
    if (pneu_AddLink(sys, c, couplingOk) < 0) {
        Pneu_DeleteComp(c);
        std::free(c);
        return nullptr;
    }
    if (PneuDebug) Pneu_LogInfo("::: Added TrailerConnection Comp '%s'\n", name);
    return c;
}

// Draws the trailer's flows from the towing vehicle's volumes (the system has checked, before
// its step, that they still exist).
int trailer_Calc(tPneuComp *c, double h)
{
    Pneu_UpdateCompPorts(c, h);
    return 0;
}

void trailer_DeclQuants(tPneuComp *c, tPneuSystem *sys)
{
    auto *t = static_cast<tTrailerHead *>(c->Data);
    pneu_DeclDbl(sys, c->Name, "Supply.Pressure", "Pa", &t->Supply->p);
    pneu_DeclDbl(sys, c->Name, "Brake.Pressure", "Pa", &t->Brake->p);
    if (pneu_With(sys, sys->DeclQuants.Temperature)) {
        pneu_DeclDbl(sys, c->Name, "Supply.Temperature", "K", &t->Supply->T);
        pneu_DeclDbl(sys, c->Name, "Brake.Temperature", "K", &t->Brake->T);
    }
    if (pneu_With(sys, sys->DeclQuants.Density)) {
        pneu_DeclDbl(sys, c->Name, "Supply.Density", "kg/m^3", &t->Supply->rho);
        pneu_DeclDbl(sys, c->Name, "Brake.Density", "kg/m^3", &t->Brake->rho);
    }
}

int couplingOk(tPneuComp *c)
{
    auto *t = static_cast<tTrailerHead *>(c->Data);
    if (PneuIF.TrailerSupplyVol == t->Supply && PneuIF.TrailerBrakeVol == t->Brake) return 1;
    // The towing vehicle's system was deleted first: its volumes would be freed memory.
    if (!t->Reported)
        Pneu_LogErr(PneuEC_Sim, "%s: the towing vehicle's 'TrailerValve' is gone", c->Name);
    t->Reported = 1;
    return 0;
}

} // namespace

const tPneuElementDescr pneu_Reservoir = {reservoir_New, reservoir_Calc, Pneu_DeleteComp,
                                          volume_DeclQuants, reservoir_Port};
const tPneuElementDescr pneu_TPiece = {tpiece_New, tpiece_Calc, Pneu_DeleteComp,
                                       volume_DeclQuants, tpiece_Port};
const tPneuElementDescr pneu_Trailer = {trailer_New, trailer_Calc, Pneu_DeleteComp,
                                        trailer_DeclQuants, trailer_Port};
