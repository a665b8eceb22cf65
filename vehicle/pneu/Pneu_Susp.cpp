// Air-suspension circuits, often spread over several systems: the non-return valve into a
// shared supply volume and its connection component, the spring-valve volume published by global
// suspension number and its connection component, and the levelling valve of a wheel. The
// process-wide tables are written in New and Delete only. Thread of the owning model; Calc
// allocates nothing.
#include "vehicle/pneu/Pneu.h"

#include "infofile/Info.h"
#include "vehicle/pneu/Pneu_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// A required ID 0 .. 9: the ID, or -1 after the message.
int readID(tPneuSystem *sys, tInfo *inf, const char *prefix, const char *what)
{
    const std::string key = std::string(prefix) + ".ID";
    // The key is looked up separately because the read below falls back to -1; a missing key would
    // otherwise be reported as an invalid ID '-1'.
    if (InfoKeyKind(inf, key.c_str()) == 0) {
        Pneu_LogErr(PneuEC_Init, "%s - Key '%s' not found in file %s", sys->Name, key.c_str(),
                    pneu_FileName(inf));
        return -1;
    }
    int32_t id = -1;
    if (pneu_GetLong(sys, inf, key.c_str(), -1, &id) < 0) return -1;
    // The ID later indexes pneu_VolSuspValve and PneuIF.SuspValveVol unchecked, so this range test
    // is what keeps those accesses in bounds.
    if (id < 0 || id >= Pneu_nSuspValve) {
        Pneu_LogErr(PneuEC_Init, "%s - Invalid %s ID '%d' in file %s", sys->Name, what, int(id),
                    pneu_FileName(inf));
        return -1;
    }
    return id;
}

// Both ports give index 0, since the component has one inlet and one outlet and each is counted in
// its own array; -1 means there is no such port.
int port1In2Out(int portNo)
{
    return portNo == 1 || portNo == 2 ? 0 : -1;
}
int port1In(int portNo)
{
    return portNo == 1 ? 0 : -1;
}
int port2Out(int portNo)
{
    return portNo == 2 ? 0 : -1;
}

// Common to the two connection components, so that both publish the volume they borrow under the
// same "Supply." prefix.
void supplyQuants(tPneuComp *c, tPneuSystem *sys, tPneuVolume *v)
{
    pneu_DeclVolume(sys, c, "Supply.", v);
}

// ---- SuspensionValve ----

struct tSuspensionValve {
    // Index into both process-wide tables; Delete needs it to withdraw the entry.
    int ID;
    tPneuVolume V1;      // own supply port
    // Points into the table entry, not into this record, so freeing the component does not free
    // it.
    tPneuVolume *Shared; // the shared volume of its ID
    tPneuValve SupplyValve;
    double V1Volume, V2Volume, pInit, TInit;
};

// Creates the valve in two phases: the parameters go into the local s first, and the tables are
// written after the component exists. A failure on the way therefore leaves the entry of this ID
// untouched.
tPneuComp *suspValve_New(tPneuSystem *sys, tInfo *inf, const char *kindName, const char *name,
                         const char *prefix, double)
{
    const std::string pre(prefix);
    tSuspensionValve s{};
    if (pneu_GetPositive(sys, inf, (pre + ".Pressure").c_str(), pneu_p0, &s.pInit) < 0 ||
        pneu_GetTemperature(sys, inf, (pre + ".Temperature").c_str(), 293.15, 1, &s.TInit) < 0 ||
        pneu_GetPositive(sys, inf, (pre + ".1.Volume").c_str(), 3e-4, &s.V1Volume) < 0 ||
        pneu_GetPositive(sys, inf, (pre + ".2.Volume").c_str(), 3e-4, &s.V2Volume) < 0)
        return nullptr;
    s.ID = readID(sys, inf, prefix, "SuspensionValve");
    if (s.ID < 0 || pneu_GetValve(sys, inf, (pre + ".SupplyValve").c_str(), &s.SupplyValve) < 0)
        return nullptr;
    tSuspensionValve *rec = nullptr;
    tPneuComp *c = pneu_NewCompOf(s, kindName, name, 1, 1, &rec);
    if (c == nullptr) return nullptr;
    // From here on rec is used, not s: the ports and quantities hold addresses beyond this call,
    // and s ends with it.
    tPneuSuspValveEntry &e = pneu_VolSuspValve[rec->ID];
    pneu_SetVolume(&rec->V1, rec->V1Volume, rec->pInit, rec->TInit);
    pneu_SetVolume(&e.Vol, rec->V2Volume, rec->pInit, rec->TInit);
    // Marks the ID as served; suspConn_Calc looks at this flag, not at the volume, to tell whether
    // a valve exists.
    e.InUse = 1;
    rec->Shared = &e.Vol;
    PneuIF.SuspValveVol[rec->ID] = &e.Vol;
    c->Inlet[0].Volume = &rec->V1;
    c->Outlet[0].Volume = &e.Vol;
    if (PneuDebug) Pneu_LogInfo("::: Added SuspensionValve Comp '%s'\n", name);
    return c;
}

// Sets the valve's opening from the pressures at the start of the step, then moves air through the
// valve, and last applies the pipes' flows at the ports.
int suspValve_Calc(tPneuComp *c, double dt)
{
    auto &s = *static_cast<tSuspensionValve *>(c->Data);
    // Non-return behaviour: at equal or higher shared pressure the valve is driven shut. Otherwise
    // the opening asked for grows with the pressure difference; with dpOpen = 20000 Pa and V1
    // 10000 Pa above the shared volume, the ratio passed is 0.5.
    if (s.V1.p <= s.Shared->p)
        pneu_ValveClose(&s.SupplyValve, dt);
    else
        pneu_ValveOpen(&s.SupplyValve, dt, (s.V1.p - s.Shared->p) / s.SupplyValve.dpOpen);
    pneu_ValveFlow(&s.SupplyValve, s.Shared, &s.V1);
    pneu_ValveApply(&s.SupplyValve, s.Shared, &s.V1, dt);
    Pneu_UpdateCompPorts(c, dt);
    return 0;
}

// The table entries are withdrawn before Pneu_DeleteComp, while the record holding the ID can
// still be read. The shared volume is part of the table and stays valid memory for connections
// that point to it.
void suspValve_Delete(tPneuComp *c)
{
    auto *s = static_cast<tSuspensionValve *>(c->Data);
    if (s != nullptr) {
        PneuIF.SuspValveVol[s->ID] = nullptr;
        pneu_VolSuspValve[s->ID].InUse = 0;
    }
    Pneu_DeleteComp(c);
}

void suspValve_DeclQuants(tPneuComp *c, tPneuSystem *sys)
{
    auto &s = *static_cast<tSuspensionValve *>(c->Data);
    pneu_DeclDbl(sys, c->Name, "1.Pressure", "Pa", &s.V1.p);
    pneu_DeclDbl(sys, c->Name, "2.Pressure", "Pa", &s.Shared->p);
    pneu_DeclValve(sys, c, "1-2", &s.SupplyValve);
}

// ---- Suspension: another system's port on the shared volume ----

struct tSuspensionConn {
    // Starts at 0 from calloc; the search for the valve is left to the first Calc.
    int Checked; // 1 once a SuspensionValve of the ID was found
    int ID;
    tPneuVolume *Shared;
};

// Does not require the SuspensionValve to exist yet, so the systems holding the valve and its
// connections can be created in either order. The address taken from the table is valid even while
// the entry is not in use.
tPneuComp *suspConn_New(tPneuSystem *sys, tInfo *inf, const char *kindName, const char *name,
                        const char *prefix, double)
{
    const int id = readID(sys, inf, prefix, "Suspension");
    if (id < 0) return nullptr;
    auto *s = static_cast<tSuspensionConn *>(std::calloc(1, sizeof(tSuspensionConn)));
    if (s == nullptr) return nullptr;
    s->ID = id;
    s->Shared = &pneu_VolSuspValve[id].Vol;
    tPneuComp *c = Pneu_CreateComp(s, kindName, name, 0, 1);
    if (c == nullptr) {
        std::free(s);
        return nullptr;
    }
    c->Outlet[0].Volume = s->Shared;
    if (PneuDebug) Pneu_LogInfo("::: Added %sConnection Comp '%s'\n", kindName, name);
    return c;
}

int suspConn_Calc(tPneuComp *c, double dt)
{
    auto &s = *static_cast<tSuspensionConn *>(c->Data);
    // Until a valve of this ID is in use, a call logs the error and fails the step with -1 before
    // touching the volume. After the first success the lookup is skipped.
    if (!s.Checked) {
        if (!pneu_VolSuspValve[s.ID].InUse) {
            Pneu_LogErr(PneuEC_Sim,
                        "No 'SuspensionValve' for 'Suspension' component %s (ID %d) available!",
                        c->Name, s.ID);
            return -1;
        }
        s.Checked = 1;
    }
    Pneu_UpdateCompPorts(c, dt);
    return 0;
}

void suspConn_DeclQuants(tPneuComp *c, tPneuSystem *sys)
{
    supplyQuants(c, sys, static_cast<tSuspensionConn *>(c->Data)->Shared);
}

// ---- SuspensionSpringValve: the spring side of a wheel's levelling valve ----

struct tSuspSpringValve {
    // Lives inside the component's record, unlike the shared volume of a SuspensionValve, so it
    // vanishes with the component; springConnOk exists for that reason.
    tPneuVolume Vol;
    double pInit, TInit;
    int Pos;
    int SuspNo; // the global suspension number it published under
};

tPneuComp *springValve_New(tPneuSystem *sys, tInfo *inf, const char *kindName, const char *name,
                           const char *prefix, double)
{
    const std::string pre(prefix);
    tSuspSpringValve s{};
    double V = 0;
    if (pneu_GetPositive(sys, inf, (pre + ".Pressure").c_str(), pneu_p0, &s.pInit) < 0 ||
        pneu_GetTemperature(sys, inf, (pre + ".Temperature").c_str(), 293.15, 1, &s.TInit) < 0 ||
        pneu_GetPositive(sys, inf, (pre + ".Volume").c_str(), 3e-4, &V) < 0)
        return nullptr;
    s.Pos = pneu_GetPosition(sys, inf, prefix, "wheel");
    if (s.Pos < 0) return nullptr;
    s.SuspNo = sys->IF.SpringValveSuspNo[s.Pos];
    // SuspNo indexes PneuIF.SpringValveVol here and again in Delete, so a number equal to the
    // table's size is refused too.
    if (s.SuspNo < 0 || s.SuspNo >= Pneu_nSpringValve) { // the table's size
        Pneu_LogErr(PneuEC_Init,
                    "%s - SuspensionSpringValve %s: suspension number %d outside 0 ... %d!",
                    sys->Name, name, s.SuspNo, Pneu_nSpringValve - 1);
        return nullptr;
    }
    tSuspSpringValve *rec = nullptr;
    tPneuComp *c = pneu_NewCompOf(s, kindName, name, 1, 0, &rec);
    if (c == nullptr) return nullptr;
    pneu_SetVolume(&rec->Vol, V, rec->pInit, rec->TInit);
    c->Inlet[0].Volume = &rec->Vol;
    // Published last, when the volume already has its pressure and temperature, so a connection
    // created afterwards finds a complete state.
    PneuIF.SpringValveVol[rec->SuspNo] = &rec->Vol;
    if (PneuDebug) Pneu_LogInfo("::: Added SuspensionSpringValve Comp '%s'\n", name);
    return c;
}

int portUpdate_Calc(tPneuComp *c, double dt)
{
    Pneu_UpdateCompPorts(c, dt);
    return 0;
}

// Clears the slot only if it still holds this component's own volume. If A and then B publish
// under number 3, the slot holds B's volume, and deleting A must not take it away from B's
// connection.
void springValve_Delete(tPneuComp *c)
{
    auto *s = static_cast<tSuspSpringValve *>(c->Data);
    if (s != nullptr && PneuIF.SpringValveVol[s->SuspNo] == &s->Vol)
        PneuIF.SpringValveVol[s->SuspNo] = nullptr;
    Pneu_DeleteComp(c);
}

void springValve_DeclQuants(tPneuComp *c, tPneuSystem *sys)
{
    pneu_DeclDbl(sys, c->Name, "1.Pressure", "Pa",
                 &static_cast<tSuspSpringValve *>(c->Data)->Vol.p);
}

// ---- SuspensionSpring: the air spring's system's port on the spring-valve volume ----

struct tSuspSpringConn {
    tPneuVolume *Vol;
    int Pos;
    int SuspNo;
    int Reported;
};

int springConnOk(tPneuComp *c);

// Unlike suspConn_New, this needs the spring valve to be published already: the volume belongs to
// the other component, and there is no table storage to point to beforehand. The valve's system
// must therefore be created first.
tPneuComp *springConn_New(tPneuSystem *sys, tInfo *inf, const char *kindName, const char *name,
                          const char *prefix, double)
{
    const int pos = pneu_GetPosition(sys, inf, prefix, "wheel");
    if (pos < 0) return nullptr;
    const int n = sys->IF.AirSpring[pos].SuspNo;
    if (n < 0 || n >= Pneu_nSpringValve || PneuIF.SpringValveVol[n] == nullptr) {
        Pneu_LogErr(PneuEC_Init, "%s: No 'SuspensionSpringValve' available!", sys->Name);
        return nullptr;
    }
    auto *s = static_cast<tSuspSpringConn *>(std::calloc(1, sizeof(tSuspSpringConn)));
    if (s == nullptr) return nullptr;
    // Pointer and number are both kept, so that springConnOk can later compare the slot with what
    // was found here.
    s->Vol = PneuIF.SpringValveVol[n];
    s->Pos = pos;
    s->SuspNo = n;
    tPneuComp *c = Pneu_CreateComp(s, kindName, name, 0, 1);
    if (c == nullptr) {
        std::free(s);
        return nullptr;
    }
    c->Outlet[0].Volume = s->Vol;
    // Registers the check that guards the borrowed volume. If that fails, the component is undone
    // in two steps, because Pneu_DeleteComp leaves the tPneuComp itself to be freed by the caller.
    if (pneu_AddLink(sys, c, springConnOk) < 0) {
        Pneu_DeleteComp(c);
        std::free(c);
        return nullptr;
    }
    if (PneuDebug) Pneu_LogInfo("::: Added SuspensionSpringConnection Comp '%s'\n", name);
    return c;
}

// A spring valve deleted before its connection would leave freed memory behind the outlet: the
// system's step fails instead.
int springConnOk(tPneuComp *c)
{
    auto &s = *static_cast<tSuspSpringConn *>(c->Data);
    // Compares addresses without reading through s.Vol, so the test works even after the volume
    // was freed. An emptied slot and a different volume under the same number both count as gone.
    if (PneuIF.SpringValveVol[s.SuspNo] == s.Vol) return 1;
    if (!s.Reported)
        Pneu_LogErr(PneuEC_Sim, "%s: the 'SuspensionSpringValve' of suspension %d is gone",
                    c->Name, s.SuspNo);
    // Limits the message to one per component; the check itself goes on returning 0 while the slot
    // does not match.
    s.Reported = 1;
    return 0;
}

int springConn_Calc(tPneuComp *c, double dt)
{
    Pneu_UpdateCompPorts(c, dt);
    return 0;
}

void springConn_DeclQuants(tPneuComp *c, tPneuSystem *sys)
{
    supplyQuants(c, sys, static_cast<tSuspSpringConn *>(c->Data)->Vol);
}

// ---- SuspCtrlValve: levelling valve of a wheel ----

struct tSuspCtrlValve {
    tPneuVolume V1, V2;  // supply, spring side
    tPneuValve Ctrl, Rel;
    int Pos;
    // Keeps its last value while Active is -1, since that branch of Calc does not set it.
    int State;           // 1 filling, 0 holding, -1 venting
    double pInit, TInit;
    double dCtrlTrgt;    // relative tolerance
    const double *CtrlTrgt; // target height [m]
    const double *CtrlVal;  // measured height [m]
    double delta;        // measured - target [m]
    const int *Active;   // -1 shut at once, 0 hold, else control
    // Refreshed at each Calc, so the declared quantities point into this record and not at the
    // external inputs.
    double CtrlTrgtQ, CtrlValQ; // copies for the quantities
    int ActiveQ;
};

// Reads parameters, wheel position and valves, then binds the controller to the system's inputs by
// position. For position 2 the measured height is In[12], the target In[22] and the mode
// IntIn[12].
tPneuComp *suspCtrl_New(tPneuSystem *sys, tInfo *inf, const char *kindName, const char *name,
                        const char *prefix, double)
{
    const std::string pre(prefix);
    tSuspCtrlValve s{};
    double dl = 0, V1 = 0, V2 = 0;
    if (pneu_GetPositive(sys, inf, (pre + ".Pressure").c_str(), pneu_p0, &s.pInit) < 0 ||
        pneu_GetTemperature(sys, inf, (pre + ".Temperature").c_str(), pneu_T0, 0, &s.TInit) < 0 ||
        pneu_GetDbl(sys, inf, (pre + ".dlTarget").c_str(), 1.0, &dl) < 0 ||
        pneu_GetPositive(sys, inf, (pre + ".1.Volume").c_str(), 3e-4, &V1) < 0 ||
        pneu_GetPositive(sys, inf, (pre + ".2.Volume").c_str(), 3e-4, &V2) < 0)
        return nullptr;
    s.Pos = pneu_GetPosition(sys, inf, prefix, "wheel");
    if (s.Pos < 0) return nullptr;
    if (pneu_GetValve(sys, inf, (pre + ".CtrlValve").c_str(), &s.Ctrl) < 0 ||
        pneu_GetValve(sys, inf, (pre + ".ReleaseValve").c_str(), &s.Rel) < 0)
        return nullptr;
    const int pos = s.Pos;
    const tPneuSysIF &f = sys->IF;
    // Calc dereferences the stored input pointers at each step without a test, so an unconnected
    // input has to be refused here.
    if (f.In[pos] == nullptr || f.In[10 + pos] == nullptr || f.In[20 + pos] == nullptr ||
        f.IntIn[10 + pos] == nullptr) {
        Pneu_LogErr(PneuEC_Init,
                    "%s - SuspCtrlValve %s: 'pSys->IF.In[%d]' and 'pSys->IF.In[%d]' must be "
                    "connected!",
                    sys->Name, name, pos, pos + 10);
        return nullptr;
    }
    // dlTarget is given in percent of the target height: the default 1.0 becomes 0.01, which at a
    // target of 0.3 m is a band of 0.003 m to either side.
    s.dCtrlTrgt = dl / 100.0;
    s.CtrlVal = f.In[10 + pos];
    s.CtrlTrgt = f.In[20 + pos];
    s.Active = f.IntIn[10 + pos];
    tSuspCtrlValve *rec = nullptr;
    tPneuComp *c = pneu_NewCompOf(s, kindName, name, 1, 1, &rec);
    if (c == nullptr) return nullptr;
    pneu_SetVolume(&rec->V1, V1, rec->pInit, rec->TInit);
    pneu_SetVolume(&rec->V2, V2, rec->pInit, rec->TInit);
    c->Inlet[0].Volume = &rec->V1;
    c->Outlet[0].Volume = &rec->V2;
    if (PneuDebug) Pneu_LogInfo("::: Added SuspCtrlValveConnection Comp '%s'\n", name);
    return c;
}

// A three-way controller with a dead band: it compares the measured height with the target, drives
// one valve open and the other shut, or both shut, and then lets the air flow.
int suspCtrl_Calc(tPneuComp *c, double dt)
{
    auto &s = *static_cast<tSuspCtrlValve *>(c->Data);
    const double p1 = s.V1.p, p2 = s.V2.p;
    // Openings asked for, proportional to the pressure difference across each valve and capped at
    // 1. With Ctrl.dpOpen = 50000 Pa and 20000 Pa between the two volumes, zCtrl is 0.4; from
    // 50000 Pa on it is 1. The release valve is measured against ambient pneu_p0.
    const double zCtrl = std::min(std::fabs(p1 - p2) / s.Ctrl.dpOpen, 1.0);
    const double zRel = std::min(std::fabs(p2 - pneu_p0) / s.Rel.dpOpen, 1.0);
    s.CtrlTrgtQ = *s.CtrlTrgt;
    s.CtrlValQ = *s.CtrlVal;
    s.ActiveQ = *s.Active;
    s.delta = s.CtrlValQ - s.CtrlTrgtQ;
    // Sets the openings to zero directly, where the hold branch below closes the valves through
    // pneu_ValveClose with the step dt.
    if (s.ActiveQ == -1) {
        s.Ctrl.z = s.Rel.z = 0.0;
    } else if (std::fabs(s.delta) <= s.CtrlTrgtQ * s.dCtrlTrgt || s.ActiveQ == 0) {
        s.State = 0;
        pneu_ValveClose(&s.Ctrl, dt);
        pneu_ValveClose(&s.Rel, dt);
    } else if (s.delta < 0.0) {
        s.State = 1;
        pneu_ValveClose(&s.Rel, dt);
        pneu_ValveOpen(&s.Ctrl, dt, zCtrl);
    } else {
        s.State = -1;
        pneu_ValveClose(&s.Ctrl, dt);
        pneu_ValveOpen(&s.Rel, dt, zRel);
    }
    // Runs after every branch, the shut one included, because the openings must be settled before
    // the flows are computed. It is given the component as well, as this Calc makes no port update
    // of its own.
    pneu_SupplyReleaseStep(c, &s.Ctrl, &s.Rel, &s.V1, &s.V2, dt);
    return 0;
}

void suspCtrl_DeclQuants(tPneuComp *c, tPneuSystem *sys)
{
    auto &s = *static_cast<tSuspCtrlValve *>(c->Data);
    const char *n = c->Name;
    pneu_DeclDbl(sys, n, "Pressure.In", "Pa", &s.V1.p);
    pneu_DeclDbl(sys, n, "Pressure.Out", "Pa", &s.V2.p);
    pneu_DeclDbl(sys, n, "CtrlTrgt", "m", &s.CtrlTrgtQ);
    pneu_DeclDbl(sys, n, "CtrlVal", "m", &s.CtrlValQ);
    pneu_DeclDbl(sys, n, "delta", "m", &s.delta);
    pneu_DeclDbl(sys, n, "dCrtlTrgt", "", &s.dCtrlTrgt);
    pneu_DeclInt(sys, n, "active", &s.ActiveQ, 4);
    pneu_DeclInt(sys, n, "state", &s.State, 5);
    pneu_DeclInOutValves(sys, c, &s.V1, &s.V2, &s.Ctrl, &s.Rel);
}

} // namespace

// Needs its own Delete, since plain Pneu_DeleteComp knows nothing of the ID tables this element
// writes.
const tPneuElementDescr pneu_SuspensionValve = {suspValve_New, suspValve_Calc, suspValve_Delete,
                                                suspValve_DeclQuants, port1In2Out};
const tPneuElementDescr pneu_Suspension = {suspConn_New, suspConn_Calc, Pneu_DeleteComp,
                                           suspConn_DeclQuants, port2Out};
// The volume has no valve of its own, so its Calc just applies the port flows; its Delete
// withdraws the published pointer.
const tPneuElementDescr pneu_SuspensionSpringValve = {springValve_New, portUpdate_Calc,
                                                      springValve_Delete, springValve_DeclQuants,
                                                      port1In};
// Plain Pneu_DeleteComp is enough here: the connection borrows its volume and publishes nothing.
const tPneuElementDescr pneu_SuspensionSpring = {springConn_New, springConn_Calc, Pneu_DeleteComp,
                                                 springConn_DeclQuants, port2Out};
const tPneuElementDescr pneu_SuspCtrlValve = {suspCtrl_New, suspCtrl_Calc, Pneu_DeleteComp,
                                              suspCtrl_DeclQuants, port1In2Out};
