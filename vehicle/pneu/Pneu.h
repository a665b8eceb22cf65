// Pneumatic toolbox: compressed-air networks (valves, pipes, reservoirs, brake chambers, air
// springs, the trailer coupling head) built from parameter keys and integrated in sub-steps.
// Owners (the truck and trailer air brakes, the air suspension) make a system, bind its
// interface block, read it, and step it every cycle on their own thread; the toolbox logs and
// declares quantities only through the hooks below. Nothing here allocates per cycle.
#pragma once

#include <cstdint>

struct tInfo;
struct tDDictEntry;
struct tDDefault;

// ---- gas constants and sizes ----

constexpr double Pneu_R = 287.058;                   // gas constant of air [J/(kg K)]
constexpr double Pneu_Kappa = 1.41;                  // ratio of the specific heats
constexpr double Pneu_cv = Pneu_R / (Pneu_Kappa - 1); // [J/(kg K)]
constexpr double Pneu_cp = Pneu_Kappa * Pneu_R / (Pneu_Kappa - 1);
constexpr double Pneu_Unset = -99999.0; // "nobody set this" (the foot valve's override block)

enum {
    Pneu_nSlot = 30,        // slots of each interface array of a system
    Pneu_nWheelPos = 10,    // wheel positions of the per-wheel interface records
    Pneu_nSysMax = 30,      // live systems of the process
    Pneu_nSuspValve = 10,   // shared supply volumes of the suspension valves (by ID)
    Pneu_nSpringValve = 30, // published spring-valve volumes (by global suspension number)
    Pneu_nEValve = 10       // EValve slots of a system (by ID)
};

// ---- volumes, pipe ends and ports ----

// Gas volume behind a port; after every update rho = p / (R T).
struct tPneuVolume {
    double V;   // [m^3]
    double p;   // absolute pressure [Pa]
    double T;   // [K]
    double rho; // [kg/m^3]
};

// One end of a pipe: the flow through it, positive from the pipe's upstream to its downstream end.
struct tPneuPipeEnd {
    double T;  // temperature of the gas flowing through [K]
    double mp; // mass flow [kg/s]
};

struct tPneuPort {
    tPneuPipeEnd *PipeEnd; // the attached pipe's end at this port; NULL while none
    tPneuVolume *Volume;   // the volume behind the port (set by the kind's New)
    int PipeNo;            // index of the attached pipe in the system, -1 while none
};

struct tPneuSystem;
struct tPneuComp;
struct tPneuPipe;

// ---- element kinds ----

// Operations of a component kind. New returns the component or NULL after logging; Calc
// returns a negative value to abort the system step; Delete frees what the kind allocated (not
// the component record itself); the port index maps a port number to the index of the port on
// its side (inlets for supply and control ports, outlets for 2 and 20 .. 39): -1 no such port,
// -2 a port that exists but takes no pipe.
typedef tPneuComp *(*tPneuCompNewFunc)(tPneuSystem *sys, tInfo *inf, const char *kindName,
                                       const char *name, const char *prefix, double dt);
typedef int (*tPneuCompCalcFunc)(tPneuComp *comp, double dt);
typedef void (*tPneuCompDeleteFunc)(tPneuComp *comp);
typedef void (*tPneuCompDeclQuantsFunc)(tPneuComp *comp, tPneuSystem *sys);
typedef int (*tPneuPortIndexFunc)(int portNo);

struct tPneuElementDescr {
    tPneuCompNewFunc New;
    tPneuCompCalcFunc Calc;
    tPneuCompDeleteFunc Delete;
    tPneuCompDeclQuantsFunc DeclQuants;
    tPneuPortIndexFunc Assign_PortDescr2PortVolume;
};

// Operations of a pipe kind ("ShortPipe", "LongPipe").
typedef tPneuPipe *(*tPneuPipeNewFunc)(tPneuSystem *sys, tInfo *inf, const char *kindName,
                                       const char *name, const char *prefix, double dt);
typedef int (*tPneuPipeCalcFunc)(tPneuPipe *pipe, double dt);
typedef void (*tPneuPipeDeleteFunc)(tPneuPipe *pipe);
typedef void (*tPneuPipeDeclQuantsFunc)(tPneuPipe *pipe, tPneuSystem *sys);

struct tPneuPipeDescr {
    tPneuPipeNewFunc New;
    tPneuPipeCalcFunc Calc;
    tPneuPipeDeleteFunc Delete;
    tPneuPipeDeclQuantsFunc DeclQuants;
};

// ---- elements and systems ----

struct tPneuComp {
    char *KindName;     // kind it was made from (own copy)
    char *Name;         // component name of the description (own copy)
    int Visited;        // mark of the calculation-order build
    int Connected;      // 1 once a pipe is attached to any of its ports
    tPneuPort *Inlet;   // supply and control ports (NULL when none)
    int nInlet;
    tPneuPort *Outlet;  // delivery ports (NULL when none)
    int nOutlet;
    const tPneuElementDescr *Descr; // its kind's operations in the registry
    void *Data;                     // the kind's record, owned by the component
};

struct tPneuPipe {
    char *KindName;      // "ShortPipe" or "LongPipe" (own copy)
    char *Name;          // the pipe's key name in the description (own copy)
    int Visited;         // mark of the calculation-order build
    int UpComp;          // index of the component whose outlet feeds the pipe
    int DownComp;        // index of the component whose inlet the pipe feeds
    tPneuPort *UpPort;   // that outlet
    tPneuPort *DownPort; // that inlet
    tPneuPipeEnd End1;   // upstream end (the outlet's PipeEnd points here)
    tPneuPipeEnd End2;   // downstream end (the inlet's PipeEnd points here)
    const tPneuPipeDescr *Descr;
    void *Data;
};

// A wheel position's air-spring slot of a system's interface.
struct tPneuAirSpringSlot {
    int SuspNo;            // global suspension number of the wheel, -1 when not set
    double *zControl_trg;  // opening commands (read)
    double *zRelease_trg;
    double *zControl;      // actual openings (written)
    double *zRelease;
};

// An EValve slot of a system's interface (by the valve's ID).
struct tPneuEValveSlot {
    int InUse; // 1 once an EValve took the slot
    double *zControl_trg;
    double *zRelease_trg;
};

// The owner's inputs and outputs. Unbound pointers point at the toolbox's shared zeros, which
// no kind ever writes.
struct tPneuSysIF {
    double *In[Pneu_nSlot];  // In[0] pedal, In[1] park lever, In[2] load travel, air suspension
    double *Out[Pneu_nSlot]; // per wheel position w: Out[w] pressure, Out[10+w] service torque,
                             // Out[20+w] spring-brake torque; air springs Out[w], Out[10+w]
    int *IntIn[Pneu_nSlot];        // integer inputs of the air-suspension kinds
    int *IntReserved[Pneu_nSlot];  // read by no kind
    tPneuAirSpringSlot AirSpring[Pneu_nWheelPos];
    int SpringValveSuspNo[Pneu_nWheelPos]; // global suspension numbers by wheel position
    tPneuEValveSlot EValve[Pneu_nEValve];
    struct {
        double z[4];  // override of the openings: supply 2, supply 1, release 2, release 1
                      // (active while z[0] > -99999; a new system starts at 0: active, closed)
        double *p[2]; // set by the foot valve: delivery pressures of port 22 and port 21 [Pa]
    } FootValve;
};

// The six switches of the optional quantities.
struct tPneuDeclQuants {
    int32_t All, Pipes, Temperature, Density, Flux, Valve;
};

struct tPneuStep; // one entry of the flattened calculation order (Pneu_System.cpp)
struct tPneuLink; // a component on another system's volume (Pneu_System.cpp)

// The largest sub-step count of a system per cycle ("Oversampling", "Pneumatic.OSRate").
enum { Pneu_OSRateMax = 1000 };

struct tPneuSystem {
    char *Name; // the prefix given at creation: system id, "PSys.%d." block, quantity prefix
    tPneuComp **Comp;
    int CompCap, nComp;
    tPneuPipe **Pipe;
    int PipeCap, nPipe;
    double OSFactor; // 1 / OSRate
    int OSRate;      // sub-steps per Pneu_System_Calc
    int SysId;       // slot 0 .. 29
    tPneuDeclQuants DeclQuants;
    tPneuSysIF IF;
    int *CalcOrder;       // element indices in calculation order
    int *CalcOrderIsComp; // per entry: 1 component, 0 pipe
    int nCalcOrder;
    tPneuStep *Steps;     // the order with the operations resolved (nCalcOrder entries)
    int Declared;         // 1 once its quantities are declared
    struct tPneuLink *Links; // components on another system's volumes, checked before every step
    int nLinks;
    int QuietRead; // 1: its reading warns nothing (a copy of a network that warns itself)
};

// ---- process-wide interface ----

struct tPneuIF {
    double pAmb; // ambient pressure [Pa], written by the owners before every step
    double TAmb; // ambient temperature [K]
    double *ReservedDbl[2][Pneu_nSlot]; // laid out like In and Out of a system; read by no kind
    int *ReservedInt[2][Pneu_nSlot];
    tPneuVolume *TrailerSupplyVol; // port 21 volume of the towing vehicle's trailer valve
    tPneuVolume *TrailerBrakeVol;  // its port 22 volume
    intptr_t Reserved[8];
    tPneuVolume *SuspValveVol[Pneu_nSuspValve];     // shared volumes of the suspension valves
    tPneuVolume *SpringValveVol[Pneu_nSpringValve]; // volumes of the suspension spring valves
};
extern tPneuIF PneuIF;
extern int PneuDebug; // non-zero: trace lines "::: ..." through Pneu_LogInfo

// ---- hooks: the only way the toolbox logs and declares ----
// The defaults print errors and warnings to standard output and declare nothing; owners point
// them at the program's log and dictionary (the types are those of LogErrF, Log, DDefDouble4 ...).

typedef tDDictEntry *(*tPneuDDefStatesFunc)(tDDictEntry *entry, int nStates, int firstState);
typedef tDDictEntry *(*tPneuDDefIntFunc)(tDDefault *ctx, const char *name, const char *unit,
                                         int *addr, int place);
typedef tDDictEntry *(*tPneuDDefLongFunc)(tDDefault *ctx, const char *name, const char *unit,
                                          int32_t *addr, int place);
typedef tDDictEntry *(*tPneuDDefDouble4Func)(tDDefault *ctx, const char *name, const char *unit,
                                             double *addr, int place);
typedef void (*tPneuLogErrFunc)(unsigned errClass, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
typedef void (*tPneuLogInfoFunc)(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

extern tPneuDDefStatesFunc Pneu_DDefStates;
extern tPneuDDefIntFunc Pneu_DDefInt;
extern tPneuDDefLongFunc Pneu_DDefLong;
extern tPneuDDefDouble4Func Pneu_DDefDouble4;
extern tPneuLogErrFunc Pneu_LogErr;   // errors: class 1 while made, class 2 while stepped
extern tPneuLogErrFunc Pneu_LogWarn;
extern tPneuLogInfoFunc Pneu_LogInfo;

// Puts the seven hooks back to the toolbox's own defaults.
void Pneu_ResetHooks(void);

// ---- element registry ----

// Registers the built-in kinds on the first call and resets PneuIF; the number of
// registrations now held.
int Pneu_Elements_Register(void);
// A component kind of the user's (descriptor and name copied); 0, -1 when the name is taken.
int Pneu_User_Component_Register(const char *kindName, const tPneuElementDescr *descr);
// Releases one registration; the last one frees the registry and returns the toolbox's
// process-wide state (pipe defaults included) to its start-up values. The count it had, 0 when
// none was held.
int Pneu_Cleanup(void);
// PneuIF to its defaults: 101325 Pa, 293.15 K, reserved pointers at the shared zeros.
void Pneu_InitInterface(void);

// ---- systems ----

// A new, empty system named prefix; NULL without a prefix or when 30 systems live.
tPneuSystem *Pneu_System_New(const char *prefix);
// Reads the network of the system from inf (dt: the owner's step [s]); 0, -1 no components,
// -2 any other error (the system is then left without elements).
int Pneu_System_Read(tPneuSystem *sys, tInfo *inf, double dt);
void Pneu_System_DeclQuants(tPneuSystem *sys);
// OSRate sub-steps of dt / OSRate over the calculation order; 0, -1 on a NULL system or a
// failing element.
int Pneu_System_Calc(tPneuSystem *sys, double dt);
void Pneu_System_Delete(tPneuSystem *sys);
// V, p, T and rho of the volume behind a port of a component of the live system of that name
// (the one in the highest slot); 0, -1 with a message.
int Pneu_GetPortState(const char *sysName, const char *compName, int portNo, double *V, double *p,
                      double *T, double *rho);

// ---- services for component kinds ----

// A component record with its names copied and port arrays of the given sizes (none for a
// size <= 0); NULL when out of memory.
tPneuComp *Pneu_CreateComp(void *data, const char *kindName, const char *name, int nInlet,
                           int nOutlet);
// Frees Data, the names and the port arrays, not the record: the common Delete of components.
void Pneu_DeleteComp(tPneuComp *comp);
// Applies the flows of the attached pipes to the port volumes (inflow at inlets, outflow at
// outlets) over the sub-step h; reports NaN states.
void Pneu_UpdateCompPorts(tPneuComp *comp, double h);
// One inflow or outflow of mass flow mp at flow temperature T (the pipe end) over h; nothing
// for mp = 0. Mass is kept exactly: rho follows the mass, T the gas law.
void Pneu_UpdateInlet(tPneuVolume *vol, const tPneuPipeEnd *end, double h);
void Pneu_UpdateOutlet(tPneuVolume *vol, const tPneuPipeEnd *end, double h);
// Wheel position of a wheel name ("FL" 0 .. "FR2" 7, "ML"/"MR", "F"/"R"/"F2"/"R2"); -1 otherwise.
int Pneu_GetWheelPosition(const char *name);

// Orifice element: sonic conductance [m^3/(s Pa)], critical pressure ratio, opening 0 .. 1.
struct tPneuOrifice {
    double Csonic;
    double b;
    double z;
};
// Flow between side 1 (p1, T1) and side 2 (p2, T2) through the orifice: mp positive from 1 to 2,
// T the upstream temperature expanded isentropically to the downstream pressure.
void Pneu_CalcOrificeFlux(const double *p1, const double *T1, const double *p2, const double *T2,
                          const tPneuOrifice *orifice, tPneuPipeEnd *result);

// Valve element of every valve-type kind: an orifice with opening dynamics and its last flow.
struct tPneuValve {
    double Csonic; // sonic conductance of the open valve [m^3/(s Pa)]
    double b;      // critical pressure ratio
    double z;      // opening 0 .. 1
    double T;      // temperature of the gas flowing through [K]
    double mp;     // mass flow, signed by the kind's flow call [kg/s]
    double kClose; // closing rate [1/s]
    double kOpen;  // opening rate [1/s]
    double dpOpen; // pressure difference at which the target opening reaches 1 [Pa]
    double c09;    // the flow law's subsonic branch at r = 0.9 (set with b)
};
