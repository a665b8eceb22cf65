// Pneumatic system: the slot table of the live systems, reading and checking a network from its
// description keys, the calculation order, the sub-stepped system step, the port update shared
// by the component kinds, the port-state query and deletion. Thread of the owning model; the
// step (Pneu_System_Calc and the port updates) allocates nothing.
#include "vehicle/pneu/Pneu.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/pneu/Pneu_Internal.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// Turns a network described by info file keys into a flat list of steps and runs that list several
// times per cycle. Pneu_System_New takes a slot, Pneu_System_Read builds components, then the
// pipes that join their ports, then the order, and Pneu_System_Calc walks the result. Components
// and pipes meet through pointers: a port points at a pipe end, whose mass flow the port update
// adds to the port's volume. Ambient state, pipe defaults and the slot table are global and shared
// by the systems. Pneu_System_Delete withdraws declared quantities before it frees the elements
// they refer to.
double pneu_p0 = 101325.0;
double pneu_T0 = 293.15;
// Start values for each pipe line that gives fewer than five numbers. The key PipeDefaults writes
// into this global, so its values also hold for systems read later, until pneu_ResetPipeDefaults
// is called.
tPneuPipeLine pneu_PipeDefaults = {1.0, 10.0, 1.01325, 20.0, 0.002};
// Carries the parsed numbers of one pipe line to the pipe kind's New, whose arguments have no
// place for them. Pneu_System_Read sets it directly before that call, and the next pipe overwrites
// it.
tPneuPipeLine pneu_PipeLine;
tPneuSuspValveEntry pneu_VolSuspValve[Pneu_nSuspValve];

// A condition tied to a component. Pneu_System_Calc asks it once per cycle before the first
// sub-step, and a zero answer fails the cycle.
struct tPneuLink {
    tPneuComp *Comp;
    int (*Ok)(tPneuComp *);
};

// Grows the array by one entry per call. When realloc fails, the old array stays valid and is
// still owned by the system, and the result is -1. The entry keeps the bare component pointer, so
// it must not outlive the component.
int pneu_AddLink(tPneuSystem *sys, tPneuComp *comp, int (*ok)(tPneuComp *))
{
    auto *l = static_cast<tPneuLink *>(std::realloc(sys->Links, (sys->nLinks + 1) * sizeof(tPneuLink)));
    if (l == nullptr) return -1;
    sys->Links = l;
    sys->Links[sys->nLinks++] = {comp, ok};
    return 0;
}

// One entry of the calculation order with its function and element already looked up, so the step
// loop goes through no index or description. Either the Comp pair or the Pipe pair is set, and a
// null CompCalc selects the pipe.
struct tPneuStep {
    tPneuCompCalcFunc CompCalc; // component step, or NULL for a pipe
    tPneuPipeCalcFunc PipeCalc;
    tPneuComp *Comp;
    tPneuPipe *Pipe;
};

namespace {

// Takes null as well, so the error paths can hand over whatever InfoListKeys returned.
void freeList(char **list)
{
    if (list != nullptr) InfoFreeTxt(list);
}

// SysID[i] is 1 exactly while slot i is taken, and PSys_p[i] then holds its system.
// Pneu_System_New sets both and Pneu_System_Delete clears both.
tPneuSystem *PSys_p[Pneu_nSysMax];
int SysID[Pneu_nSysMax];
int InitSysIDs = 1;

// The copy comes from malloc and must be released with std::free, not delete. Returns null when
// memory runs out.
char *dupStr(const char *s)
{
    const size_t n = std::strlen(s) + 1;
    char *d = static_cast<char *>(std::malloc(n));
    if (d != nullptr) std::memcpy(d, s, n);
    return d;
}

// Points the signals at shared zero variables, so that one which nobody connects can still be
// dereferenced without a null test. SuspNo becomes -1 because 0 could be taken for a real index.
void defaultIF(tPneuSysIF *f)
{
    *f = tPneuSysIF{};
    for (double *&p : f->In) p = &pneu_DblZero;
    for (double *&p : f->Out) p = &pneu_DblZero;
    for (int *&p : f->IntIn) p = &pneu_IntZero;
    for (int *&p : f->IntReserved) p = &pneu_IntZero;
    for (tPneuAirSpringSlot &a : f->AirSpring) {
        a.SuspNo = -1;
        a.zControl_trg = a.zRelease_trg = a.zControl = a.zRelease = &pneu_DblZero;
    }
    for (tPneuEValveSlot &e : f->EValve) e.zControl_trg = e.zRelease_trg = &pneu_DblZero;
}

// Deletes every element through its kind and empties the lists and the order.
void clearElements(tPneuSystem *sys)
{
    std::free(sys->CalcOrder);
    std::free(sys->CalcOrderIsComp);
    delete[] sys->Steps;
    sys->CalcOrder = sys->CalcOrderIsComp = nullptr;
    sys->Steps = nullptr;
    sys->nCalcOrder = 0;
    // The links go before the components, since they hold pointers to them.
    std::free(sys->Links);
    sys->Links = nullptr;
    sys->nLinks = 0;
    for (int i = 0; i < sys->nComp; i++) {
        tPneuComp *c = sys->Comp[i];
        // Ownership is split: the kind's Delete releases what the element holds, and the element's
        // own block is freed here. A Delete that also freed the block would free it twice.
        if (c->Descr != nullptr && c->Descr->Delete != nullptr) c->Descr->Delete(c);
        std::free(c);
    }
    std::free(sys->Comp);
    sys->Comp = nullptr;
    sys->nComp = sys->CompCap = 0;
    for (int i = 0; i < sys->nPipe; i++) {
        tPneuPipe *p = sys->Pipe[i];
        if (p->Descr != nullptr && p->Descr->Delete != nullptr) p->Descr->Delete(p);
        std::free(p);
    }
    std::free(sys->Pipe);
    sys->Pipe = nullptr;
    sys->nPipe = sys->PipeCap = 0;
}

// Capacity runs 30, 60, 120 and so on. Only the array of pointers moves when it grows; the
// elements keep their addresses, which the port and pipe-end pointers rely on. On false the list
// is unchanged and the caller still owns e.
template <class T>
bool append(T **&list, int &n, int &cap, T *e)
{
    if (n == cap) {
        const int nc = cap > 0 ? 2 * cap : 30;
        auto *l = static_cast<T **>(std::realloc(list, nc * sizeof(T *)));
        if (l == nullptr) return false;
        list = l;
        cap = nc;
    }
    list[n++] = e;
    return true;
}

// Returns the index, which is what pipes store as UpComp and DownComp, or -1. With duplicate names
// the first one read wins.
int findComp(const tPneuSystem *sys, const char *name)
{
    for (int i = 0; i < sys->nComp; i++)
        if (std::strcmp(sys->Comp[i]->Name, name) == 0) return i;
    return -1;
}

// The next blank-separated word of *s.
bool nextWord(const char *&s, std::string &w)
{
    while (*s == ' ' || *s == '\t') s++;
    if (*s == '\0') return false;
    const char *b = s;
    while (*s != '\0' && *s != ' ' && *s != '\t') s++;
    // s is left directly behind the word, so the caller can read on from there: Pneu_System_Read
    // takes two words and passes the rest to iTextNumbers.
    w.assign(b, s);
    return true;
}

// Splits "<component>-<port>" at its first "-"; false without one.
bool splitPort(const std::string &w, std::string &comp, int &port)
{
    // "Valve-21" gives component "Valve" and port 21. A component name that itself contains "-"
    // cannot be addressed: "A-B-2" splits into "A" and "B-2", which is no whole number.
    const size_t k = w.find('-');
    if (k == std::string::npos) return false;
    comp = w.substr(0, k);
    // the number after it a whole one as the parameter reader takes one ("1x" and "1.5" are none)
    long x = 0;
    if (iTextWhole(w.c_str() + k + 1, INT_MIN, INT_MAX, &x) != 1) return false;
    port = static_cast<int>(x);
    return true;
}

// Two parallel lists: Order[k] is an index into Comp when IsComp[k] is 1 and into Pipe when it is
// 0.
struct tOrderBuild {
    tPneuSystem *Sys;
    std::vector<int> Order, IsComp;
};

// Depth-first walk downstream that puts each component behind all pipes at its ports. Take pipes
// 0: A to B, 1: A to C, 2: B to D, 3: C to D. The order becomes pipe 0, pipe 2, B, pipe 1, pipe 3,
// D, C, A. The recursion goes as deep as the longest chain of components.
void lappendComp(tOrderBuild &b, int ci)
{
    tPneuSystem *sys = b.Sys;
    tPneuComp *c = sys->Comp[ci];
    // Where several pipes join, the walk arrives once per pipe and turns back until the last one
    // is marked; in the example D is refused coming from B and accepted coming from C. This also
    // gives each component a single entry and ends the recursion at a loop, whose closing pipe is
    // never marked.
    for (int i = 0; i < c->nInlet; i++)
        if (c->Inlet[i].PipeEnd != nullptr && !sys->Pipe[c->Inlet[i].PipeNo]->Visited) return;
    c->Visited = 1;
    for (int o = 0; o < c->nOutlet; o++) {
        if (c->Outlet[o].PipeEnd == nullptr) continue;
        const int pi = c->Outlet[o].PipeNo;
        // The mark must be set before the recursion, because the downstream component tests it on
        // entry.
        sys->Pipe[pi]->Visited = 1;
        b.Order.push_back(pi);
        b.IsComp.push_back(0);
        lappendComp(b, sys->Pipe[pi]->DownComp);
    }
    b.Order.push_back(ci);
    b.IsComp.push_back(1);
}

// A connected component left out of the order lies behind a loop of pipes: following inlet
// pipes whose upstream component was not ordered either leads into the loop. The pipe of the
// loop that enters the component where the walk meets itself again, or -1.
int findLoopPipe(const tPneuSystem *sys, int start)
{
    // at[c] is the position of component c in the walk, or -1 if not yet met, and via[k] is the
    // pipe followed upstream from the k-th component. Example with pipes 0: A to B, 1: B to C, 2:
    // C to B: starting at B the walk takes pipe 2 to C and pipe 1 back to B, where at is 0, so
    // via[0] = 2 is returned.
    std::vector<int> at(sys->nComp, -1), via;
    int c = start;
    while (c >= 0 && at[c] < 0) {
        at[c] = static_cast<int>(via.size());
        const tPneuComp *comp = sys->Comp[c];
        int next = -1, pipe = -1;
        for (int i = 0; i < comp->nInlet && next < 0; i++) {
            if (comp->Inlet[i].PipeEnd == nullptr) continue;
            const tPneuPipe *p = sys->Pipe[comp->Inlet[i].PipeNo];
            // An ordered component has marked all its outlet pipes, so what held this component
            // back must come from one that was not ordered. Inlets fed by ordered components lead
            // out of the loop and are passed over.
            if (!sys->Comp[p->UpComp]->Visited) {
                next = p->UpComp;
                pipe = comp->Inlet[i].PipeNo;
            }
        }
        via.push_back(pipe);
        c = next;
    }
    return c >= 0 ? via[at[c]] : -1;
}

} // namespace

void pneu_ResetPipeDefaults(void)
{
    pneu_PipeDefaults = {1.0, 10.0, 1.01325, 20.0, 0.002};
}

// ---- components ----

tPneuComp *Pneu_CreateComp(void *data, const char *kindName, const char *name, int nInlet,
                           int nOutlet)
{
    // The zero fill matters for the error path below: members not yet allocated are null, and
    // Pneu_DeleteComp can free them all the same.
    auto *c = static_cast<tPneuComp *>(std::calloc(1, sizeof(tPneuComp)));
    if (c == nullptr) return nullptr;
    c->KindName = dupStr(kindName != nullptr ? kindName : "");
    c->Name = dupStr(name != nullptr ? name : "");
    if (nInlet > 0) c->Inlet = static_cast<tPneuPort *>(std::calloc(nInlet, sizeof(tPneuPort)));
    if (nOutlet > 0)
        c->Outlet = static_cast<tPneuPort *>(std::calloc(nOutlet, sizeof(tPneuPort)));
    if (c->KindName == nullptr || c->Name == nullptr || (nInlet > 0 && c->Inlet == nullptr) ||
        (nOutlet > 0 && c->Outlet == nullptr)) {
        c->Data = nullptr; // the caller still owns data
        Pneu_DeleteComp(c);
        std::free(c);
        return nullptr;
    }
    // The counts are set only once both arrays exist; a negative count is stored as 0.
    c->nInlet = nInlet > 0 ? nInlet : 0;
    c->nOutlet = nOutlet > 0 ? nOutlet : 0;
    // 0 would be a valid pipe index, so an unconnected port needs -1. Whether a port is in use is
    // decided by PipeEnd, not by this number.
    for (int i = 0; i < c->nInlet; i++) c->Inlet[i].PipeNo = -1;
    for (int i = 0; i < c->nOutlet; i++) c->Outlet[i].PipeNo = -1;
    c->Data = data;
    return c;
}

// Frees the contents but not c itself, which the caller still has to free. Data is released with
// std::free, so it must come from malloc or calloc. The members are nulled afterwards, so a second
// call on the same block frees nothing again.
void Pneu_DeleteComp(tPneuComp *c)
{
    if (c == nullptr) return;
    std::free(c->Data);
    std::free(c->KindName);
    std::free(c->Name);
    std::free(c->Inlet);
    std::free(c->Outlet);
    c->Data = nullptr;
    c->KindName = c->Name = nullptr;
    c->Inlet = c->Outlet = nullptr;
    c->nInlet = c->nOutlet = 0;
}

void Pneu_UpdateInlet(tPneuVolume *vol, const tPneuPipeEnd *end, double h)
{
    // A positive mp runs from the upstream to the downstream component: it enters the volume at an
    // inlet and, with the sign turned in Pneu_UpdateOutlet, leaves it at an outlet. Zero flow
    // leaves the volume untouched.
    if (end->mp != 0.0) pneu_AddFlow(vol, end->T, end->mp, h);
}

void Pneu_UpdateOutlet(tPneuVolume *vol, const tPneuPipeEnd *end, double h)
{
    if (end->mp != 0.0) pneu_AddFlow(vol, end->T, -end->mp, h);
}

// The pressure and the density of a volume rise with each flow independently of its state, so
// the temperature follows from the gas law once per volume, after all of its ports (ports of
// one volume follow each other).
void Pneu_UpdateCompPorts(tPneuComp *c, double h)
{
    constexpr double kR = Pneu_Kappa * Pneu_R;
    // The volume of the current run of ports. It is kept across the change from inlets to outlets,
    // so a volume shared by the last inlet and the first outlet is finished once. Every port needs
    // a Volume, with or without a pipe, because finish reads it.
    tPneuVolume *last = nullptr;
    int lastIn = 0, lastIdx = 0;
    auto finish = [&]() {
        last->T = last->p / (Pneu_R * last->rho);
        pneu_CheckNaN(c, lastIn, lastIdx, last);
    };
    for (int side = 1; side >= 0; side--) { // inlets, then outlets
        tPneuPort *ports = side ? c->Inlet : c->Outlet;
        const int n = side ? c->nInlet : c->nOutlet;
        const double sign = side ? 1.0 : -1.0; // outflow at outlets
        for (int i = 0; i < n; i++) {
            tPneuPort &pt = ports[i];
            tPneuVolume *v = pt.Volume;
            if (v != last) {
                if (last != nullptr) finish();
                last = v;
                // The first port of the run identifies the volume in the NaN check.
                lastIn = side;
                lastIdx = i;
            }
            if (pt.PipeEnd != nullptr && pt.PipeEnd->mp != 0.0) {
                // Change in density: with h = 0.0002, mp = 0.01 and V = 0.001 an inlet gives dm =
                // 0.002. The pressure then rises by kR times the pipe end's temperature times dm.
                // Reverse flow has a negative mp and needs no case of its own.
                const double dm = sign * h * pt.PipeEnd->mp / v->V;
                v->p += kR * pt.PipeEnd->T * dm;
                v->rho += dm;
            }
        }
    }
    if (last != nullptr) finish();
}

// ---- systems ----

tPneuSystem *Pneu_System_New(const char *prefix)
{
    if (prefix == nullptr) {
        Pneu_LogErr(PneuEC_Init,
                    "Pneumatic system error: no Prefix available, please check your code!");
        return nullptr;
    }
    // Runs on the first call only, so later systems leave the slots and suspension valve entries
    // of the living ones alone.
    if (InitSysIDs) {
        InitSysIDs = 0;
        for (int &s : SysID) s = 0;
        for (tPneuSuspValveEntry &e : pneu_VolSuspValve) e = tPneuSuspValveEntry{};
    }
    int slot = -1;
    for (int i = 0; i < Pneu_nSysMax && slot < 0; i++)
        if (SysID[i] != 1) slot = i;
    if (slot < 0) {
        Pneu_LogErr(PneuEC_Init,
                    "Pneumatic system error: too many pneumatic systems defined, max. allowed: %d!",
                    Pneu_nSysMax);
        return nullptr;
    }
    // The value initialisation sets the lists to null and the counts to 0, which clearElements
    // relies on when the first Pneu_System_Read calls it.
    auto *sys = new (std::nothrow) tPneuSystem{};
    if (sys == nullptr) return nullptr;
    sys->Name = dupStr(prefix);
    if (sys->Name == nullptr) {
        delete sys;
        return nullptr;
    }
    SysID[slot] = 1;
    PSys_p[slot] = sys;
    sys->SysId = slot;
    // OSFactor must stay the reciprocal of OSRate, so that the sub-steps add up to the full cycle.
    sys->OSRate = 5;
    sys->OSFactor = 0.2;
    defaultIF(&sys->IF);
    // These globals serve every system; the next Pneu_System_Calc replaces them with the values in
    // PneuIF.
    pneu_p0 = 101325.0;
    pneu_T0 = 293.15;
    return sys;
}

// Returns 0 on success, -1 when the description lists no components and -2 for other failures.
// After a failure the system has no elements but still exists and belongs to the caller. dt is the
// full cycle, not the sub-step.
int Pneu_System_Read(tPneuSystem *sys, tInfo *inf, double dt)
{
    if (sys == nullptr || inf == nullptr) return -2;
    // Allows a second read of the same system: old elements go before new ones are made.
    clearElements(sys);

    int osRate = 5;
    tInfo *osFrom = inf;
    const char *osKey = "Oversampling";
    int32_t rate = 5;
    if (SimCore.SimParam != nullptr &&
        pneu_GetLong(sys, SimCore.SimParam, "Pneumatic.OSRate", 5, &rate) < 0)
        return -2;
    // osFrom and osKey only serve the messages below, so that they name the key the rate was taken
    // from.
    if (SimCore.SimParam != nullptr && InfoKeyKind(inf, osKey) == 0)
        osFrom = SimCore.SimParam, osKey = "Pneumatic.OSRate";
    // The rate from SimParam is passed as the default here: with 10 there, a network without its
    // own key gets 10, and one with Oversampling = 4 gets 4.
    if (pneu_GetLong(sys, inf, "Oversampling", rate, &rate) < 0) return -2;
    osRate = rate;
    if (osRate < 1) {
        Pneu_LogWarn(PneuEC_Init, "%s - Key '%s' in file %s: Invalid oversampling rate of %d. "
                     "Default value of 5 is used instead.",
                     sys->Name, osKey, pneu_FileName(osFrom), osRate);
        osRate = 5;
    }
    // Each sub-step walks the whole network: a count beyond this would hold the cycle for
    // seconds.
    if (osRate > Pneu_OSRateMax) {
        Pneu_LogErr(PneuEC_Init, "%s - Key '%s' in file %s: oversampling rate %d beyond the "
                    "limit of %d sub-steps per cycle!",
                    sys->Name, osKey, pneu_FileName(osFrom), osRate, int(Pneu_OSRateMax));
        return -2;
    }
    sys->OSRate = osRate;
    // With dt = 0.001 and a rate of 5 the factor is 0.2 and each sub-step covers 0.0002.
    sys->OSFactor = 1.0 / osRate;

    tPneuDeclQuants &q = sys->DeclQuants;
    q = tPneuDeclQuants{};
    if (pneu_GetLong(sys, inf, "DeclQuants.Pipes", 0, &q.Pipes) < 0 ||
        pneu_GetLong(sys, inf, "DeclQuants.All", 0, &q.All) < 0 ||
        pneu_GetLong(sys, inf, "DeclQuants.Temperature", 0, &q.Temperature) < 0 ||
        pneu_GetLong(sys, inf, "DeclQuants.Density", 0, &q.Density) < 0 ||
        pneu_GetLong(sys, inf, "DeclQuants.Valve", 0, &q.Valve) < 0 ||
        pneu_GetLong(sys, inf, "DeclQuants.Flux", 0, &q.Flux) < 0)
        return -2;
    const char *pd = nullptr;
    if (InfoGetStr(&pd, inf, "PipeDefaults") == 0 && pd != nullptr) {
        tPneuPipeLine &d = pneu_PipeDefaults;
        double *const to[5] = {&d.Length, &d.Caliber, &d.Pressure, &d.Temperature, &d.Lambda};
        double x[5];
        const int n = iTextNumbers(pd, x, 5);
        if (n < 0 || n > 5) { // a word that is no number (or a sixth) leaves the defaults unread
            Pneu_LogErr(PneuEC_Init,
                        "%s - Reading key '%s' in file '%s': '%s' is not up to five numbers "
                        "(length, caliber, pressure, temperature, Lambda)!",
                        sys->Name, "PipeDefaults", pneu_FileName(inf), pd);
            return -2;
        }
        // The numbers are copied only after the whole text was accepted. "2 8" sets length and
        // caliber and leaves the other three as they were.
        for (int i = 0; i < n; i++) *to[i] = x[i];
    }

    // Finds out where this system's keys live. If PSys.1.Name equals the system's name, the prefix
    // is "PSys.1." and components are listed under "PSys.1.Comp"; without a match it stays empty
    // and plain "Comp" is used.
    std::string pre;
    for (int i = 0; i < Pneu_nSysMax; i++) {
        char key[32];
        std::snprintf(key, sizeof key, "PSys.%d.Name", i);
        const char *n = nullptr;
        if (InfoGetStr(&n, inf, key) == 0 && n != nullptr && std::strcmp(n, sys->Name) == 0) {
            std::snprintf(key, sizeof key, "PSys.%d.", i);
            pre = key;
            break;
        }
    }
    const char *file = pneu_FileName(inf);

    // Components.
    char **comps = InfoListKeys(inf, (pre + "Comp").c_str(), 1);
    if (comps == nullptr || comps[0] == nullptr) {
        freeList(comps);
        Pneu_LogErr(PneuEC_Init, "%s - No pneumatic components found!", sys->Name);
        return -1;
    }
    // Common exit for errors inside the two reading loops: it releases the key list in use and
    // whatever elements were already built.
    auto fail = [&](char **list) {
        freeList(list);
        clearElements(sys);
        return -2;
    };
    for (char **c = comps; *c != nullptr; c++) {
        const std::string cpre = pre + "Comp." + *c;
        const char *kind = nullptr;
        if (InfoGetStr(&kind, inf, (cpre + ".Type").c_str()) != 0 || kind == nullptr)
            return fail(comps);
        const tPneuElementDescr *d = pneu_LookupComp(kind);
        if (d == nullptr) {
            Pneu_LogErr(PneuEC_Init, "%s - Unknown pneumatic component '%s'", sys->Name, kind);
            return fail(comps);
        }
        const std::string kindName = kind; // the handle's text may move while New reads
        tPneuComp *comp = d->New(sys, inf, kindName.c_str(), *c, cpre.c_str(), dt);
        if (comp == nullptr) return fail(comps);
        // Must be set before the component enters the list, because clearElements finds the kind's
        // Delete through it.
        comp->Descr = d;
        if (!append(sys->Comp, sys->nComp, sys->CompCap, comp)) {
            // The component is not in the list yet, so clearElements would miss it; it has to be
            // released by hand. The pipe loop does the same.
            d->Delete(comp);
            std::free(comp);
            return fail(comps);
        }
    }
    freeList(comps);

    // Pipes.
    char **pipes = InfoListKeys(inf, (pre + "Pipe").c_str(), 1);
    if (pipes == nullptr || pipes[0] == nullptr) {
        freeList(pipes);
        Pneu_LogErr(PneuEC_Init, "%s - No pneumatic pipes found!", sys->Name);
        clearElements(sys);
        return -2;
    }
    for (char **pn = pipes; *pn != nullptr; pn++) {
        const char *pname = *pn;
        const std::string key = pre + "Pipe." + pname;
        const char *line = nullptr;
        if (InfoGetStr(&line, inf, key.c_str()) != 0 || line == nullptr) line = "";
        // "<up>-<port> <down>-<port> [numbers]", the value's comment none of its words.
        const std::string value = iTextUncommented(line);
        // The index the new pipe will have once it is appended. It goes into the ports as PipeNo
        // and into the pipe's prefix.
        const int n = sys->nPipe;

        // A copy, so numbers on this line affect only this pipe. "Tank-2 Valve-1 3.5 8" joins port
        // 2 of Tank to port 1 of Valve with length 3.5 and caliber 8, the rest from the defaults.
        tPneuPipeLine l = pneu_PipeDefaults;
        const char *s = value.c_str();
        std::string w1, w2, upName, downName;
        int upNo = 0, downNo = 0;
        const bool words = nextWord(s, w1) && nextWord(s, w2);
        if (!words || !splitPort(w1, upName, upNo) || !splitPort(w2, downName, downNo)) {
            Pneu_LogErr(PneuEC_Init, "%s - Syntax error in line: 'Pipe.%s = %s' in file %s",
                        sys->Name, pname, value.c_str(), file);
            return fail(pipes);
        }
        double *num[] = {&l.Length, &l.Caliber, &l.Pressure, &l.Temperature, &l.Lambda};
        double x[5];
        const int nNum = iTextNumbers(s, x, 5);
        // The bound of 5 is needed because the count can exceed the array when the line has too
        // many numbers; such a line is rejected just below.
        for (int i = 0; i < nNum && i < 5; i++) *num[i] = x[i];
        // Missing numbers take the defaults; a word that is no number (or a sixth) is no line.
        if (nNum < 0 || nNum > 5) {
            Pneu_LogErr(PneuEC_Init, "%s - Syntax error in line: 'Pipe.%s = %s' in file %s",
                        sys->Name, pname, value.c_str(), file);
            return fail(pipes);
        }

        const int down = findComp(sys, downName.c_str());
        if (down < 0) {
            Pneu_LogErr(PneuEC_Init, "%s - Pipe.%s: unknown component %s. ", sys->Name, pname,
                        downName.c_str());
            return fail(pipes);
        }
        const int up = findComp(sys, upName.c_str());
        if (up < 0) {
            Pneu_LogErr(PneuEC_Init, "%s - Pipe.%s: unknown component %s.", sys->Name, pname,
                        upName.c_str());
            return fail(pipes);
        }
        tPneuComp *uc = sys->Comp[up], *dc = sys->Comp[down];
        // Port numbers in the description belong to the kind, which maps them to an array index. A
        // negative index or one beyond the component's outlet count is refused.
        const int oi = uc->Descr->Assign_PortDescr2PortVolume(upNo);
        if (oi < 0 || oi >= uc->nOutlet) {
            Pneu_LogErr(PneuEC_Init,
                        "%s - Pneumatic Pipe.%s: no outlet '%d' for component '%s' available!",
                        sys->Name, pname, upNo, uc->Name);
            return fail(pipes);
        }
        const int ii = dc->Descr->Assign_PortDescr2PortVolume(downNo);
        if (ii < 0 || ii >= dc->nInlet) {
            Pneu_LogErr(PneuEC_Init,
                        "%s - Pneumatic.Pipe.%s: no inlet '%d' for component '%s' available!",
                        sys->Name, pname, downNo, dc->Name);
            return fail(pipes);
        }
        // A port takes one pipe, and a set PipeEnd marks it as used. The ordering depends on this,
        // since each pipe must have exactly one upstream and one downstream port.
        if (dc->Inlet[ii].PipeEnd != nullptr) {
            Pneu_LogErr(PneuEC_Init,
                        "%s - Pneumatic.Pipe.%s: inlet '%d' of component '%s' already used!",
                        sys->Name, pname, downNo, dc->Name);
            return fail(pipes);
        }
        if (uc->Outlet[oi].PipeEnd != nullptr) {
            Pneu_LogErr(PneuEC_Init,
                        "%s - Pneumatic.Pipe.%s: outlet '%d' of component '%s' already used!",
                        sys->Name, pname, upNo, uc->Name);
            return fail(pipes);
        }
        // A pipe of no bore or of negative length has no flow law.
        if (!(l.Caliber > 0.0) || !(l.Length >= 0.0) || !std::isfinite(l.Length) ||
            !std::isfinite(l.Caliber)) {
            Pneu_LogErr(PneuEC_Init,
                        "%s - Key '%s' in file %s: the caliber must be greater than 0 and the "
                        "length not negative (got %g mm, %g m)!",
                        sys->Name, key.c_str(), file, l.Caliber, l.Length);
            return fail(pipes);
        }
        // The limit grows with the cycle time: at dt = 0.001 it is 3.2 m, so a pipe of 3.2 m is
        // still short and one of 3.3 m is long.
        const char *kind = l.Length > 4.0 * 800.0 * dt ? "LongPipe" : "ShortPipe";
        // The gas of a long pipe starts at the line's state.
        if (kind[0] == 'L' && (!(l.Pressure > 0.0) || !(l.Temperature > -273.15))) {
            Pneu_LogErr(PneuEC_Init,
                        "%s - Key '%s' in file %s: a long pipe needs a pressure above 0 bar and a "
                        "temperature above -273.15 degC (got %g bar, %g degC)!",
                        sys->Name, key.c_str(), file, l.Pressure, l.Temperature);
            return fail(pipes);
        }
        if (PneuDebug)
            Pneu_LogInfo("::: Pipe %d:  %10s.Outlet.%d --> Pipe.%s --> %s.Inlet.%d \n\tLength %lf "
                         "Caliber %lf Pressure %lf Temperature %lf\n",
                         n, uc->Name, upNo, pname, dc->Name, downNo, l.Length, l.Caliber,
                         l.Pressure, l.Temperature);

        const tPneuPipeDescr *d = pneu_LookupPipe(kind);
        if (d == nullptr) return fail(pipes);
        pneu_PipeLine = l;
        char ppre[32];
        std::snprintf(ppre, sizeof ppre, "Pipe.%d", n);
        tPneuPipe *p = d->New(sys, inf, kind, pname, ppre, dt);
        if (p == nullptr) return fail(pipes);
        p->Descr = d;
        if (!append(sys->Pipe, sys->nPipe, sys->PipeCap, p)) {
            d->Delete(p);
            std::free(p);
            return fail(pipes);
        }
        // The ports point into the pipe and the pipe points back into the port arrays, so neither
        // may be moved or reallocated from here on.
        uc->Outlet[oi].PipeEnd = &p->End1;
        uc->Outlet[oi].PipeNo = n;
        uc->Connected = 1;
        dc->Inlet[ii].PipeEnd = &p->End2;
        dc->Inlet[ii].PipeNo = n;
        dc->Connected = 1;
        p->UpComp = up;
        p->DownComp = down;
        p->UpPort = &uc->Outlet[oi];
        p->DownPort = &dc->Inlet[ii];
    }
    freeList(pipes);

    // The root: the only connected component without an inlet pipe.
    int root = -1, nRoot = 0;
    for (int i = 0; i < sys->nComp; i++) {
        const tPneuComp *c = sys->Comp[i];
        if (!c->Connected) continue;
        bool fed = false;
        for (int k = 0; k < c->nInlet; k++) fed = fed || c->Inlet[k].PipeEnd != nullptr;
        if (!fed) {
            root = i;
            nRoot++;
        }
    }
    // Two cases end here: no candidate, when every connected component is fed and the pipes
    // therefore run in a loop, and several candidates, when the network has more than one source.
    if (nRoot != 1) {
        Pneu_LogErr(PneuEC_Init, "%s - No root component found!", sys->Name);
        clearElements(sys);
        return -2;
    }
    if (PneuDebug) Pneu_LogInfo("::: Root component: %s (Index: %d)\n", sys->Comp[root]->Name, root);

    tOrderBuild b{sys, {}, {}};
    lappendComp(b, root);

    // A loop of pipes can never be calculated: every element in and behind it would be left out.
    for (int i = 0; i < sys->nComp; i++) {
        const tPneuComp *c = sys->Comp[i];
        if (!c->Connected || c->Visited) continue;
        const int lp = findLoopPipe(sys, i);
        const tPneuPipe *p = lp >= 0 ? sys->Pipe[lp] : nullptr;
        Pneu_LogErr(PneuEC_Init,
                    "%s - Key '%sPipe.%s' in file %s: the pipe closes a loop at component '%s'; "
                    "a network must run from its root without loops!",
                    sys->Name, pre.c_str(), p != nullptr ? p->Name : "?", file,
                    p != nullptr ? sys->Comp[p->DownComp]->Name : c->Name);
        clearElements(sys);
        return -2;
    }

    const int nOrder = static_cast<int>(b.Order.size());
    // Past the loop check, only components without any pipe can be missing from the order. They
    // are reported but do not fail the read.
    if (nOrder < sys->nComp + sys->nPipe) {
        Pneu_LogWarn(PneuEC_Init, "%s Unused Components defined in Info File!", sys->Name);
        for (int i = 0; i < sys->nComp; i++)
            if (!sys->Comp[i]->Visited)
                Pneu_LogInfo("%s Component %d defined, but not used!\n", sys->Name, i);
        for (int i = 0; i < sys->nPipe; i++)
            if (!sys->Pipe[i]->Visited)
                Pneu_LogInfo("%s Pipe %d defined, but not used!\n", sys->Name, i);
    }
    // At least one entry is requested, since malloc may return null for zero bytes and the test
    // below would take that for a failure.
    sys->CalcOrder = static_cast<int *>(std::malloc(sizeof(int) * (nOrder > 0 ? nOrder : 1)));
    sys->CalcOrderIsComp = static_cast<int *>(std::malloc(sizeof(int) * (nOrder > 0 ? nOrder : 1)));
    sys->Steps = new (std::nothrow) tPneuStep[nOrder > 0 ? nOrder : 1];
    if (sys->CalcOrder == nullptr || sys->CalcOrderIsComp == nullptr || sys->Steps == nullptr) {
        clearElements(sys);
        return -2;
    }
    sys->nCalcOrder = nOrder;
    for (int k = 0; k < nOrder; k++) {
        sys->CalcOrder[k] = b.Order[k];
        sys->CalcOrderIsComp[k] = b.IsComp[k];
        tPneuStep &s = sys->Steps[k];
        s = tPneuStep{};
        if (b.IsComp[k]) {
            s.Comp = sys->Comp[b.Order[k]];
            s.CompCalc = s.Comp->Descr->Calc;
        } else {
            s.Pipe = sys->Pipe[b.Order[k]];
            s.PipeCalc = s.Pipe->Descr->Calc;
        }
        if (PneuDebug)
            Pneu_LogInfo("::: %d: %s.%s %d\n", k, sys->Name,
                         b.IsComp[k] ? s.Comp->Name : s.Pipe->Name, b.Order[k]);
    }
    return 0;
}

// Components come before pipes, and a kind without quantities leaves its function null.
// Pneu_System_Delete calls this again with pneu_Parking set; that pass must not mark the system as
// declared.
void Pneu_System_DeclQuants(tPneuSystem *sys)
{
    if (sys == nullptr) return;
    for (int i = 0; i < sys->nComp; i++)
        if (sys->Comp[i]->Descr->DeclQuants != nullptr)
            sys->Comp[i]->Descr->DeclQuants(sys->Comp[i], sys);
    for (int i = 0; i < sys->nPipe; i++)
        if (sys->Pipe[i]->Descr->DeclQuants != nullptr)
            sys->Pipe[i]->Descr->DeclQuants(sys->Pipe[i], sys);
    if (!pneu_Parking) sys->Declared = 1;
}

int Pneu_System_Calc(tPneuSystem *sys, double dt)
{
    pneu_p0 = PneuIF.pAmb;
    pneu_T0 = PneuIF.TAmb;
    if (sys == nullptr) return -1;
    // Checked before any element is stepped, so a failed condition leaves the whole network as it
    // was.
    for (int i = 0; i < sys->nLinks; i++)
        if (!sys->Links[i].Ok(sys->Links[i].Comp)) return -1;
    const double h = dt * sys->OSFactor;
    const tPneuStep *const steps = sys->Steps;
    const int n = sys->nCalcOrder;
    // Every sub-step runs the complete order, so a change in one element reaches its neighbours
    // within the cycle and not only in the next one.
    for (int k = 0; k < sys->OSRate; k++) {
        for (int i = 0; i < n; i++) {
            const tPneuStep &s = steps[i];
            const int rc = s.CompCalc != nullptr ? s.CompCalc(s.Comp, h) : s.PipeCalc(s.Pipe, h);
            // Stops at once. Elements already stepped keep their new state; nothing is rolled
            // back.
            if (rc < 0) return -1;
        }
    }
    return 0;
}

void Pneu_System_Delete(tPneuSystem *sys)
{
    if (sys == nullptr) return;
    if (sys->Declared) { // no dictionary entry may point into the freed elements
        // Has to happen while the elements still exist, because their kinds' functions are called
        // with them.
        pneu_Parking = 1;
        Pneu_System_DeclQuants(sys);
        pneu_Parking = 0;
    }
    clearElements(sys);
    // The slot is given back only if it still holds this system. After pneu_ResetSystems it may be
    // empty or belong to another one.
    if (sys->SysId >= 0 && sys->SysId < Pneu_nSysMax && PSys_p[sys->SysId] == sys) {
        PSys_p[sys->SysId] = nullptr;
        SysID[sys->SysId] = 0;
    }
    std::free(sys->Name);
    delete sys;
    // The interface data is shared, so it is reset only when the last system has gone.
    bool any = false;
    for (int s : SysID) any = any || s == 1;
    if (!any) PneuIF = tPneuIF{};
}

// Returns 0, or -1 with a logged error for an unknown system, component or port. The four results
// are written only on success, and their pointers must not be null.
int Pneu_GetPortState(const char *sysName, const char *compName, int portNo, double *V, double *p,
                      double *T, double *rho)
{
    const tPneuSystem *sys = nullptr;
    // Searches from the highest slot down, so of several systems with the same name the one in the
    // highest slot answers.
    for (int i = Pneu_nSysMax - 1; i >= 0 && sys == nullptr; i--)
        if (SysID[i] == 1 && PSys_p[i] != nullptr && sysName != nullptr &&
            std::strcmp(PSys_p[i]->Name, sysName) == 0)
            sys = PSys_p[i];
    if (sys == nullptr) {
        Pneu_LogErr(PneuEC_Init, "Pneu_GetPortState: no pneumatic system '%s' available!",
                    sysName != nullptr ? sysName : "");
        return -1;
    }
    const int ci = compName != nullptr ? findComp(sys, compName) : -1;
    if (ci < 0) {
        Pneu_LogErr(PneuEC_Init, "Pneu_GetPortState - %s: no component '%s' available!",
                    sys->Name, compName != nullptr ? compName : "");
        return -1;
    }
    const tPneuComp *c = sys->Comp[ci];
    const int idx = c->Descr->Assign_PortDescr2PortVolume(portNo);
    // The number decides the side: 2 and 20 to 39 are outlets, anything else is looked up among
    // the inlets. Port 21 reads from Outlet and port 11 from Inlet, at the index the kind assigns.
    const bool outlet = portNo == 2 || (portNo >= 20 && portNo <= 39);
    const int nSide = outlet ? c->nOutlet : c->nInlet;
    if (idx < 0 || idx >= nSide) {
        Pneu_LogErr(PneuEC_Init,
                    "Pneu_GetPortState - %s: no component port '%d' for component '%s' available!",
                    sys->Name, portNo, c->Name);
        return -1;
    }
    const tPneuVolume *v = (outlet ? c->Outlet : c->Inlet)[idx].Volume;
    *V = v->V;
    *p = v->p;
    *T = v->T;
    *rho = v->rho;
    return 0;
}

// For the tests: the slot table and the first-use flag back to the start of the process.
void pneu_ResetSystems(void)
{
    // Only the table forgets the systems; none is freed here. Whoever holds one can still pass it
    // to Pneu_System_Delete, which then leaves the table alone unless the slot holds that same
    // system.
    for (int i = 0; i < Pneu_nSysMax; i++) {
        PSys_p[i] = nullptr;
        SysID[i] = 0;
    }
    InitSysIDs = 1;
    pneu_p0 = 101325.0;
    pneu_T0 = 293.15;
}
