// What the files of the pneumatic toolbox share: the working ambient values, the shared zeros,
// the pipe line being read, the key readers with their messages, the valve element's steps and
// the quantity declarations. Thread of the owning model; the step helpers allocate nothing.
#pragma once

#include "vehicle/pneu/Pneu.h"

#include <cmath>
#include <cstdlib>

// Error classes of the messages: set-up, step.
enum { PneuEC_Init = 1, PneuEC_Sim = 2 };

// Working ambient pressure [Pa] and temperature [K]: 101325 / 293.15 after Pneu_System_New,
// PneuIF's values from the start of every system step.
extern double pneu_p0;
extern double pneu_T0;

// Every unbound interface pointer points here; kinds read through them but never write.
extern double pneu_DblZero;
extern int pneu_IntZero;

// The pipe line just parsed by the reader, read by the pipe kinds' New.
struct tPneuPipeLine {
    double Length;      // [m]
    double Caliber;     // [mm]
    double Pressure;    // [bar]
    double Temperature; // [degC]
    double Lambda;      // wall friction coefficient
};
extern tPneuPipeLine pneu_PipeLine;
// The defaults of the numbers a pipe line leaves out; "PipeDefaults" of any system replaces them
// for every later line of the process, Pneu_Cleanup puts them back.
extern tPneuPipeLine pneu_PipeDefaults;
void pneu_ResetPipeDefaults(void);

// The kinds of the registry by name; NULL when none.
const tPneuElementDescr *pneu_LookupComp(const char *name);
const tPneuPipeDescr *pneu_LookupPipe(const char *name);

// For the tests: registrations held, component kinds and their counted capacity; the system
// slot table back to the start of the process.
int pneu_RegistrationCount(void);
int pneu_CompKindCount(void);
int pneu_CompKindCapacity(void);
void pneu_ResetSystems(void);
// A long pipe's segment states (density, momentum density, energy density) and segment volume;
// the number of segments, -1 for another pipe kind.
int pneu_LongPipe_Segments(const tPneuPipe *p, double *rho, double *m, double *E, double *VSeg);

// Kind operations of the registry (built-in kinds, one file each).
extern const tPneuElementDescr pneu_Reservoir, pneu_TPiece, pneu_Trailer;
extern const tPneuElementDescr pneu_DiscBrake, pneu_DiscSpringBrake;
extern const tPneuElementDescr pneu_FootValve, pneu_RelayValve;
extern const tPneuElementDescr pneu_TrailerValve, pneu_ParkBrakeValve;
extern const tPneuElementDescr pneu_ALBValve, pneu_EValve;
extern const tPneuElementDescr pneu_AirSpring;
extern const tPneuElementDescr pneu_SuspensionValve, pneu_Suspension, pneu_SuspensionSpringValve,
    pneu_SuspensionSpring, pneu_SuspCtrlValve;
extern const tPneuPipeDescr pneu_ShortPipe, pneu_LongPipe;

// The shared suspension-valve table, cleared by the first system of the process.
struct tPneuSuspValveEntry {
    int InUse;
    tPneuVolume Vol;
};
extern tPneuSuspValveEntry pneu_VolSuspValve[Pneu_nSuspValve];

// File name of a handle for messages.
const char *pneu_FileName(tInfo *inf);

// ---- key readers: 0, or -1 after "%s - Reading key '%s' in file %s" (class 1) ----

int pneu_GetDbl(const tPneuSystem *sys, tInfo *inf, const char *key, double def, double *out);
int pneu_GetLong(const tPneuSystem *sys, tInfo *inf, const char *key, int32_t def, int32_t *out);
// A number that must be greater than 0 (volumes, diameters, masses, strokes): -1 also after
// "%s - Key '%s' in file %s must be greater than 0 (got %g)!".
int pneu_GetPositive(const tPneuSystem *sys, tInfo *inf, const char *key, double def, double *out);
// As pneu_GetDbl, but a value below 0 is refused ("must not be negative").
int pneu_GetNonNegative(const tPneuSystem *sys, tInfo *inf, const char *key, double def,
                        double *out);
// A temperature [K] that must be above 0; with allowEnv the text "env" gives the current TAmb
// of PneuIF.
int pneu_GetTemperature(const tPneuSystem *sys, tInfo *inf, const char *key, double def,
                        int allowEnv, double *out);
// A valve key "Csonic b tOpen tClose dpOpen" into v (defaults for what it does not give, all of
// them when it is absent); -1 after "... all valve parameters have to be > 0.0!" or when the
// critical pressure ratio is not below 1. z 0, T ambient, mp 0.
int pneu_GetValve(const tPneuSystem *sys, tInfo *inf, const char *key, tPneuValve *v);
// Wheel position of "<prefix>.Position"; -1 after "%s - Key '%s' not found in file %s" or
// "%s - Unknown <what> position '%s' in file %s".
int pneu_GetPosition(const tPneuSystem *sys, tInfo *inf, const char *prefix, const char *what);

// ---- volumes and valves ----

inline void pneu_SetVolume(tPneuVolume *v, double V, double p, double T)
{
    v->V = V;
    v->p = p;
    v->T = T;
    v->rho = p / (Pneu_R * T);
}

// Applies mass flow mp (positive into the volume) at flow temperature Tf over h: the pressure
// rises by kappa R h mp Tf / V, the density by h mp / V (so the mass is kept exactly), and the
// temperature follows from the gas law.
inline void pneu_AddFlow(tPneuVolume *v, double Tf, double mp, double h)
{
    const double dm = h * mp / v->V;
    v->p += Pneu_Kappa * Pneu_R * Tf * dm;
    v->rho += dm;
    v->T = v->p / (Pneu_R * v->rho);
}

// The same without the temperature, for volumes whose component's port update follows before
// anything reads them (it sets every port volume's temperature from the gas law).
inline void pneu_AddFlowPR(tPneuVolume *v, double Tf, double mp, double h)
{
    const double dm = h * mp / v->V;
    v->p += Pneu_Kappa * Pneu_R * Tf * dm;
    v->rho += dm;
}

// Orifice flow law by value (mp positive from side 1 to side 2); the valve's form uses the
// element's c09, the value of the subsonic branch at r = 0.9 that pneu_Orifice09 gives for b.
void pneu_OrificeFlux(double p1, double T1, double p2, double T2, double Csonic, double b,
                      double z, tPneuPipeEnd *out);
void pneu_OrificeFluxValve(double p1, double T1, double p2, double T2, const tPneuValve *v,
                           tPneuPipeEnd *out);
double pneu_Orifice09(double b);

// Closing decays the opening geometrically; below 1e-30 it is shut: the flow through it is
// nothing, and numbers decaying into the subnormal range would slow every step down.
inline void pneu_ValveClose(tPneuValve *v, double dt)
{
    v->z *= 1.0 - v->kClose * dt;
    if (v->z < 1e-30 && v->z > -1e-30) v->z = 0.0;
}
inline void pneu_ValveOpen(tPneuValve *v, double dt, double r)
{
    const double t = r > 0.0 ? (r < 1.0 ? r : 1.0) : 0.0; // NaN and -inf give 0, +inf 1
    v->z = (1.0 - v->kOpen * dt) * v->z + v->kOpen * dt * t;
    if (v->z < 1e-30 && v->z > -1e-30) v->z = 0.0;
}
// Flow from side A to side B (the atmosphere: pass NULL), stored in v->T and v->mp.
inline void pneu_ValveFlow(tPneuValve *v, const tPneuVolume *a, const tPneuVolume *b)
{
    tPneuPipeEnd r;
    pneu_OrificeFluxValve(a->p, a->T, b != nullptr ? b->p : pneu_p0,
                          b != nullptr ? b->T : pneu_T0, v, &r);
    v->T = r.T;
    v->mp = r.mp;
}
// The last flow of v: B gains it, A loses it (the atmosphere, NULL, takes no update). Both are
// port volumes of the valve's component: their temperatures follow in its port update.
inline void pneu_ValveApply(const tPneuValve *v, tPneuVolume *a, tPneuVolume *b, double h)
{
    if (v->mp == 0.0) return;
    if (b != nullptr) pneu_AddFlowPR(b, v->T, v->mp, h);
    if (a != nullptr) pneu_AddFlowPR(a, v->T, -v->mp, h);
}
// The same for volumes that are no port (their temperature at once).
inline void pneu_ValveApplyNow(const tPneuValve *v, tPneuVolume *a, tPneuVolume *b, double h)
{
    if (v->mp == 0.0) return;
    if (b != nullptr) pneu_AddFlow(b, v->T, v->mp, h);
    if (a != nullptr) pneu_AddFlow(a, v->T, -v->mp, h);
}
// The EValve law of an opening toward a command: rises while below it, decays once reached.
inline void pneu_ValveToward(tPneuValve *v, double dt, double cmd)
{
    const double c = cmd > 0.0 ? (cmd < 1.0 ? cmd : 1.0) : 0.0;
    if (c <= v->z)
        pneu_ValveClose(v, dt);
    else
        v->z = (1.0 - v->kOpen * dt) * v->z + v->kOpen * dt * c;
}
inline void pneu_ValveInit(tPneuValve *v)
{
    v->z = 0.0;
    v->T = pneu_T0;
    v->mp = 0.0;
}
// One step of a supply-and-release pair on the outlet volume v2: ctrl feeds it from v1, rel vents
// it to the atmosphere, both flows from the same state; then the component's port update.
inline void pneu_SupplyReleaseStep(tPneuComp *c, tPneuValve *ctrl, tPneuValve *rel, tPneuVolume *v1,
                                   tPneuVolume *v2, double dt)
{
    pneu_ValveFlow(ctrl, v2, v1);
    pneu_ValveFlow(rel, v2, nullptr);
    pneu_ValveApply(ctrl, v2, v1, dt);
    pneu_ValveApply(rel, v2, nullptr, dt);
    Pneu_UpdateCompPorts(c, dt);
}

// A new component of the given inlets and outlets that holds a heap copy of the record r (malloc:
// the component's delete frees it), the copy in *rec; NULL, with nothing left, when out of memory.
template <class R>
tPneuComp *pneu_NewCompOf(const R &r, const char *kindName, const char *name, int nInlet,
                          int nOutlet, R **rec)
{
    auto *p = static_cast<R *>(std::malloc(sizeof(R)));
    if (p == nullptr) return nullptr;
    *p = r;
    tPneuComp *c = Pneu_CreateComp(p, kindName, name, nInlet, nOutlet);
    if (c == nullptr) {
        std::free(p);
        return nullptr;
    }
    *rec = p;
    return c;
}

// Writes through an output slot unless it is unbound (NULL or the shared zero).
inline void pneu_Put(double *const *slot, double value)
{
    double *t = *slot;
    if (t != nullptr && t != &pneu_DblZero) *t = value;
}
// 1 when an output slot is bound to an owner's target.
inline int pneu_Bound(const double *slot)
{
    return slot != nullptr && slot != &pneu_DblZero;
}

// ---- quantities: "<system>.<component>.<suffix>" through the hooks ----

void pneu_DeclDbl(const tPneuSystem *sys, const char *element, const char *suffix,
                  const char *unit, double *addr);
void pneu_DeclInt(const tPneuSystem *sys, const char *element, const char *suffix, int *addr,
                  int nStates);
void pneu_DeclLong(const tPneuSystem *sys, const char *element, const char *suffix,
                   int32_t *addr, int nStates);
// Optional groups (a switch of the system or All).
inline int pneu_With(const tPneuSystem *sys, int32_t sw)
{
    return sys->DeclQuants.All != 0 || sw != 0;
}
// Declares a volume's quantities "<pre>Pressure" always, "<pre>Temperature" and "<pre>Density"
// with their switches (pre may be "" or "11." ...).
void pneu_DeclVolume(const tPneuSystem *sys, const tPneuComp *comp, const char *pre,
                     tPneuVolume *v);
// A valve's "<name>.z" and "<name>.mp" with the Valve switch.
void pneu_DeclValve(const tPneuSystem *sys, const tPneuComp *comp, const char *name,
                    tPneuValve *v);

// The optional quantities of a valve between an inlet and an outlet volume, in this order:
// "Temperature.In", "Temperature.Out", the valve "1-2" (and "3", the release, when given),
// "Density.In", "Density.Out".
void pneu_DeclInOutValves(const tPneuSystem *sys, const tPneuComp *comp, tPneuVolume *in,
                          tPneuVolume *out, tPneuValve *v12, tPneuValve *v3);

// While set, declarations point at parked storage: the system being deleted redeclares its
// quantities there so that no dictionary entry points into freed memory.
extern int pneu_Parking;

// A component whose outlets lie on volumes another system owns (the coupling head, the
// suspension-spring connection): ok answers 1 while the owner still publishes them, else 0
// (reporting once). The system asks before every step, since the component's pipes use the
// volumes before the component itself is stepped. 0, or -1 when out of memory.
int pneu_AddLink(tPneuSystem *sys, tPneuComp *comp, int (*ok)(tPneuComp *));

// Reports a NaN in a port volume after its update ("AirSpring NaN in Inport[%d] ...").
void pneu_ReportNaN(const tPneuComp *comp, int inlet, int index, const tPneuVolume *v);
inline void pneu_CheckNaN(const tPneuComp *comp, int inlet, int index, const tPneuVolume *v)
{
    if (std::isnan(v->p + v->T)) pneu_ReportNaN(comp, inlet, index, v);
}
