// Pneumatic toolbox, process-wide part: the interface record PneuIF, the seven hooks with their
// defaults, the element registry, and the key readers and declarations every kind uses.
// Registration and clean-up at program start and end; the readers run while systems are made.
#include "vehicle/pneu/Pneu.h"

#include "core/rt/InfoUtils.h"
#include "infofile/Info.h"
#include "vehicle/pneu/Pneu_Internal.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

tPneuIF PneuIF;
int PneuDebug;

// Targets of the reserved pointers in PneuIF. Many pointers share each cell, so a write through
// one of them would show up in the others.
double pneu_DblZero;
int pneu_IntZero;
// While nonzero, the pneu_Decl functions pass the address of parked storage instead of the
// component's own.
int pneu_Parking;

namespace {

// The default dictionary hooks declare nothing. Their null result also makes pneu_DeclInt and
// pneu_DeclLong skip the states, so systems can be made without a dictionary.
tDDictEntry *defStates(tDDictEntry *, int, int)
{
    return nullptr;
}
tDDictEntry *defInt(tDDefault *, const char *, const char *, int *, int)
{
    return nullptr;
}
tDDictEntry *defLong(tDDefault *, const char *, const char *, int32_t *, int)
{
    return nullptr;
}
tDDictEntry *defDouble4(tDDefault *, const char *, const char *, double *, int)
{
    return nullptr;
}

} // namespace

// The defaults print to standard output, so that the toolbox runs without the program's log.
void pneu_DefaultLogErr(unsigned, const char *fmt, ...)
{
    // The first argument is ignored here; the heading alone tells an error from a warning.
    std::fputs("Error:\n\t", stdout);
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    std::fputs("\n\n", stdout);
}
void pneu_DefaultLogWarn(unsigned, const char *fmt, ...)
{
    std::fputs("Warning:\n\t", stdout);
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    std::fputs("\n\n", stdout);
}
// Adds neither heading nor line end, so the caller's format has to bring its own "\n".
void pneu_DefaultLogInfo(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
}

// Initialised with function addresses, which are constants, so the hooks can already be called
// from another file's static initialisers.
tPneuDDefStatesFunc Pneu_DDefStates = defStates;
tPneuDDefIntFunc Pneu_DDefInt = defInt;
tPneuDDefLongFunc Pneu_DDefLong = defLong;
tPneuDDefDouble4Func Pneu_DDefDouble4 = defDouble4;
tPneuLogErrFunc Pneu_LogErr = pneu_DefaultLogErr;
tPneuLogErrFunc Pneu_LogWarn = pneu_DefaultLogWarn;
tPneuLogInfoFunc Pneu_LogInfo = pneu_DefaultLogInfo;

// Has to name the same defaults as the initialisers above; a hook added there and not here would
// survive the reset.
void Pneu_ResetHooks(void)
{
    Pneu_DDefStates = defStates;
    Pneu_DDefInt = defInt;
    Pneu_DDefLong = defLong;
    Pneu_DDefDouble4 = defDouble4;
    Pneu_LogErr = pneu_DefaultLogErr;
    Pneu_LogWarn = pneu_DefaultLogWarn;
    Pneu_LogInfo = pneu_DefaultLogInfo;
}

// ---- registry ----

namespace {

// The name and the descriptor record are copied, so the caller's own need not outlive the
// registration.
struct tCompKind {
    std::string Name;
    tPneuElementDescr Descr;
};
struct tPipeKind {
    std::string Name;
    tPneuPipeDescr Descr;
};

// The registry PEL: component and pipe kinds by name. Elements keep pointers to their kind's
// descriptor, so entries never move (a deque); the capacities only count, doubling as the
// lists fill (30 and 6 at the start).
struct tRegistry {
    std::deque<tCompKind> Comp;
    std::deque<tPipeKind> Pipe;
    int CompCap = 30, PipeCap = 6;
};
// Null before the first registration and after the last clean-up; the look-ups and counts then
// answer null or 0.
tRegistry *PEL;
// Number of registrations not yet cleaned up. The registry exists exactly while this is above 0.
int RegistrationCalls;

// Returns 0, or -1 without a registry, on a null argument or for a name already taken. The first
// entry under a name wins, so a user kind cannot replace a built-in one.
int registerComp(const char *name, const tPneuElementDescr *d)
{
    if (PEL == nullptr || name == nullptr || d == nullptr) return -1;
    for (const tCompKind &k : PEL->Comp)
        if (k.Name == name) return -1;
    if (PneuDebug) Pneu_LogInfo("::: Register %s \n", name);
    PEL->Comp.push_back({name, *d});
    // Grows on reaching the capacity, not on passing it: the 30th kind already makes it 60.
    if (static_cast<int>(PEL->Comp.size()) >= PEL->CompCap) PEL->CompCap *= 2;
    return 0;
}

// Called only from Pneu_Elements_Register, after the registry is made and with fixed names, hence
// no null checks as in registerComp.
int registerPipe(const char *name, const tPneuPipeDescr *d)
{
    for (const tPipeKind &k : PEL->Pipe)
        if (k.Name == name) return -1;
    if (PneuDebug) Pneu_LogInfo("::: Register %s \n", name);
    PEL->Pipe.push_back({name, *d});
    if (static_cast<int>(PEL->Pipe.size()) >= PEL->PipeCap) PEL->PipeCap *= 2;
    return 0;
}

} // namespace

// The pointer returned goes into the registry itself and stays valid while further kinds are
// added, but not beyond the Pneu_Cleanup that deletes the registry. An unknown name gives null.
const tPneuElementDescr *pneu_LookupComp(const char *name)
{
    if (PEL == nullptr) return nullptr;
    for (const tCompKind &k : PEL->Comp)
        if (k.Name == name) return &k.Descr;
    return nullptr;
}
const tPneuPipeDescr *pneu_LookupPipe(const char *name)
{
    if (PEL == nullptr) return nullptr;
    for (const tPipeKind &k : PEL->Pipe)
        if (k.Name == name) return &k.Descr;
    return nullptr;
}

// Overwrites the whole record, so pointers and ambient values set earlier are lost; whatever
// connects to PneuIF has to do so afterwards. The reserved pointers are never left null: one that
// nobody connects reads as 0.
void Pneu_InitInterface(void)
{
    PneuIF = tPneuIF{};
    PneuIF.pAmb = 101325.0;
    PneuIF.TAmb = 293.15;
    for (auto &a : PneuIF.ReservedDbl)
        for (double *&p : a) p = &pneu_DblZero;
    for (auto &a : PneuIF.ReservedInt)
        for (int *&p : a) p = &pneu_IntZero;
}

// Returns the number of registrations now held. Only the first call builds the registry and resets
// PneuIF; a second one returns 2 and leaves both, with any user kinds, as they are.
int Pneu_Elements_Register(void)
{
    if (RegistrationCalls++ != 0) return RegistrationCalls;
    PEL = new tRegistry;
    registerPipe("ShortPipe", &pneu_ShortPipe);
    registerPipe("LongPipe", &pneu_LongPipe);
    const struct {
        const char *name;
        const tPneuElementDescr *d;
    } kinds[] = {
        {"TPiece", &pneu_TPiece},
        {"FootValve", &pneu_FootValve},
        {"RelayValve", &pneu_RelayValve},
        {"TrailerValve", &pneu_TrailerValve},
        {"SuspensionValve", &pneu_SuspensionValve},
        {"SuspensionSpringValve", &pneu_SuspensionSpringValve},
        {"DiscBrake", &pneu_DiscBrake},
        {"DiscSpringBrake", &pneu_DiscSpringBrake},
        {"ParkBrakeValve", &pneu_ParkBrakeValve},
        {"Trailer", &pneu_Trailer},
        {"Reservoir", &pneu_Reservoir},
        {"ALBValve", &pneu_ALBValve},
        {"AirSpring", &pneu_AirSpring},
        {"Suspension", &pneu_Suspension},
        {"SuspensionSpring", &pneu_SuspensionSpring},
        {"SuspCtrlValve", &pneu_SuspCtrlValve},
        {"EValve", &pneu_EValve},
    };
    for (const auto &k : kinds) registerComp(k.name, k.d);
    Pneu_InitInterface();
    return RegistrationCalls;
}

// Works only between the first Pneu_Elements_Register and the last Pneu_Cleanup; otherwise it
// returns -1.
int Pneu_User_Component_Register(const char *kindName, const tPneuElementDescr *descr)
{
    return registerComp(kindName, descr);
}

void pneu_ResetPipeDefaults(void);

// Returns the number of registrations held before the call, so 0 means there was nothing to clean
// up. With 3 held it returns 3 and leaves 2; only the call that finds 1 deletes the registry,
// after which descriptor pointers kept by elements are invalid.
int Pneu_Cleanup(void)
{
    if (RegistrationCalls > 1) return RegistrationCalls--;
    if (RegistrationCalls == 1) {
        delete PEL;
        PEL = nullptr;
        RegistrationCalls = 0;
        pneu_ResetPipeDefaults();
        return 1;
    }
    RegistrationCalls = 0;
    return 0;
}

int pneu_RegistrationCount(void)
{
    return RegistrationCalls;
}
int pneu_CompKindCapacity(void)
{
    return PEL != nullptr ? PEL->CompCap : 0;
}
int pneu_CompKindCount(void)
{
    return PEL != nullptr ? static_cast<int>(PEL->Comp.size()) : 0;
}

// ---- key readers ----

const char *pneu_FileName(tInfo *inf)
{
    const char *f = inf != nullptr ? InfoGetFilename(inf) : nullptr;
    return f != nullptr ? f : "";
}

namespace {

// Common message for a read that the info library itself reports as failed.
void readErr(const tPneuSystem *sys, tInfo *inf, const char *key)
{
    Pneu_LogErr(PneuEC_Init, "%s - Reading key '%s' in file %s", sys->Name, key,
                pneu_FileName(inf));
}

} // namespace

// Reads in two steps: the library supplies the value or the default, then the key's text, if there
// is one, is checked as a number. The finite check comes last and so covers the default too. Like
// the readers built on it, this may have written *out before returning -1, so callers must go by
// the result.
int pneu_GetDbl(const tPneuSystem *sys, tInfo *inf, const char *key, double def, double *out)
{
    if (InfoGetDblDef(out, inf, key, def) < 0) {
        readErr(sys, inf, key);
        return -1;
    }
    // the library takes a word as 0 and a number with a tail as its leading part
    const char *text = nullptr;
    if (InfoGetStr(&text, inf, key) == 0 && iTextNumber(text, out) < 0) {
        Pneu_LogErr(PneuEC_Init, "%s - Key '%s' in file %s: value '%s' is no number!", sys->Name,
                    key, pneu_FileName(inf), text);
        return -1;
    }
    // a value that is not a number would reach the component's state unseen
    if (!std::isfinite(*out)) {
        Pneu_LogErr(PneuEC_Init, "%s - Key '%s' in file %s must be a finite number (got %g)!",
                    sys->Name, key, pneu_FileName(inf), *out);
        return -1;
    }
    return 0;
}

// Zero is accepted here, unlike in pneu_GetPositive.
int pneu_GetNonNegative(const tPneuSystem *sys, tInfo *inf, const char *key, double def,
                        double *out)
{
    if (pneu_GetDbl(sys, inf, key, def, out) < 0) return -1;
    if (*out < 0.0) {
        Pneu_LogErr(PneuEC_Init, "%s - Key '%s' in file %s must not be negative (got %g)!",
                    sys->Name, key, pneu_FileName(inf), *out);
        return -1;
    }
    return 0;
}

int pneu_GetLong(const tPneuSystem *sys, tInfo *inf, const char *key, int32_t def, int32_t *out)
{
    if (InfoGetLongDef(out, inf, key, def) < 0) {
        readErr(sys, inf, key);
        return -1;
    }
    // as the parameter reads take a whole number ("0x10", "40.0"), refusing what is none
    const char *text = nullptr;
    long v = 0;
    // A missing key gives 0 here, which keeps the default that InfoGetLongDef stored. The limits
    // handed over are those of int32_t, so that the cast below loses nothing where long is wider.
    const int r = InfoGetStr(&text, inf, key) == 0 ? iTextWhole(text, INT32_MIN, INT32_MAX, &v) : 0;
    if (r < 0) {
        Pneu_LogErr(PneuEC_Init, "%s - Key '%s' in file %s: value '%s' is no whole number!",
                    sys->Name, key, pneu_FileName(inf), text);
        return -1;
    }
    if (r > 0) *out = static_cast<int32_t>(v);
    return 0;
}

int pneu_GetPositive(const tPneuSystem *sys, tInfo *inf, const char *key, double def, double *out)
{
    if (pneu_GetDbl(sys, inf, key, def, out) < 0) return -1;
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused as well.
    if (!(*out > 0.0) || !std::isfinite(*out)) {
        Pneu_LogErr(PneuEC_Init, "%s - Key '%s' in file %s must be greater than 0 (got %g)!",
                    sys->Name, key, pneu_FileName(inf), *out);
        return -1;
    }
    return 0;
}

// With allowEnv, the word "env" takes the ambient temperature as it is at this moment; a later
// change of PneuIF.TAmb does not reach the value. Without allowEnv the word goes to pneu_GetDbl
// like any other text and is refused there as no number.
int pneu_GetTemperature(const tPneuSystem *sys, tInfo *inf, const char *key, double def,
                        int allowEnv, double *out)
{
    const char *s = nullptr;
    if (allowEnv && InfoGetStr(&s, inf, key) == 0 && s != nullptr && std::strcmp(s, "env") == 0)
        *out = PneuIF.TAmb;
    else if (pneu_GetDbl(sys, inf, key, def, out) < 0)
        return -1;
    // The "env" branch bypasses pneu_GetDbl, so this is the only check that the ambient value
    // gets.
    if (!(*out > 0.0) || !std::isfinite(*out)) {
        Pneu_LogErr(PneuEC_Init, "%s - Key '%s' in file %s must be greater than 0 (got %g)!",
                    sys->Name, key, pneu_FileName(inf), *out);
        return -1;
    }
    return 0;
}

// Reads up to five numbers by position; those left out keep their defaults, and a missing key
// gives the default valve. The times are turned into rates: "6e-8 0.3 0.1" gives kOpen = 1 / 0.1 =
// 10, while kClose stays at 20, that is 1 / 0.05. *v is filled before the values are checked, so
// after -1 it holds refused values and must not be used.
int pneu_GetValve(const tPneuSystem *sys, tInfo *inf, const char *key, tPneuValve *v)
{
    double Csonic = 5e-8, b = 0.4, tOpen = 0.05, tClose = 0.05, dpOpen = 202650.0;
    double kOpen = 20.0, kClose = 20.0;
    const char *s = nullptr;
    if (InfoGetStr(&s, inf, key) == 0 && s != nullptr) {
        double *const v[5] = {&Csonic, &b, &tOpen, &tClose, &dpOpen};
        const std::string text = s;
        double x[5];
        const int n = iTextNumbers(s, x, 5);
        if (n < 0 || n > 5) {
            Pneu_LogErr(PneuEC_Init,
                        "%s - Reading key '%s' in file '%s': '%s' is not up to five numbers "
                        "(Csonic, b, opening and closing time, dpOpen)!",
                        sys->Name, key, pneu_FileName(inf), text.c_str());
            return -1;
        }
        // Safe against overrun only because more than five numbers were refused above; the order
        // of v is the order of the numbers in the key.
        for (int i = 0; i < n; i++) *v[i] = x[i];
        // A rate is replaced only when its time was given. A time of 0 gives an infinite rate and
        // a negative time a negative one; the loop below refuses both.
        if (n >= 3) kOpen = 1.0 / tOpen;
        if (n >= 4) kClose = 1.0 / tClose;
        // The opening and closing times belong together: a key without them (or with the one
        // alone) leaves the valve times the data set does not show.
        if (n > 0 && n < 4 && !sys->QuietRead)
            Pneu_LogWarn(PneuEC_Init,
                         "%s - Key '%s' in file %s gives %d of the valve's numbers ('%s'): the "
                         "default%s %s used",
                         sys->Name, key, pneu_FileName(inf), n, text.c_str(), n == 3 ? "" : "s",
                         n == 3   ? "closing time 0.05 s is"
                         : n == 2 ? "opening and closing times 0.05 s are"
                                  : "critical pressure ratio 0.4 and times 0.05 s are");
    }
    *v = tPneuValve{};
    v->Csonic = Csonic;
    v->b = b;
    v->kOpen = kOpen;
    v->kClose = kClose;
    v->dpOpen = dpOpen;
    pneu_ValveInit(v);
    // The check of b comes only further down, so the orifice value is computed just for a ratio
    // below 1; for others, and for NaN, 0 stands in until the key is refused.
    v->c09 = b < 1.0 ? pneu_Orifice09(b) : 0.0;
    // Checks the rates instead of the times, and the defaults along with the values read.
    for (double x : {Csonic, b, kOpen, kClose, dpOpen}) {
        // A time constant of 0 would give an infinite rate.
        if (!(x > 0.0) || !std::isfinite(x)) {
            Pneu_LogErr(PneuEC_Init,
                        "%s - Reading key '%s' in file '%s', all valve parameters have to be > "
                        "0.0!",
                        sys->Name, key, pneu_FileName(inf));
            return -1;
        }
    }
    if (b >= 1.0) { // the flow law divides by 1 - b
        Pneu_LogErr(PneuEC_Init,
                    "%s - Reading key '%s' in file '%s', the critical pressure ratio has to be "
                    "below 1.0!",
                    sys->Name, key, pneu_FileName(inf));
        return -1;
    }
    return 0;
}

// Returns the position number, or -1 after logging either a missing key or an unknown name. The
// key is the prefix with ".Position" appended; what only words the message.
int pneu_GetPosition(const tPneuSystem *sys, tInfo *inf, const char *prefix, const char *what)
{
    const std::string key = std::string(prefix) + ".Position";
    const char *s = nullptr;
    if (InfoGetStr(&s, inf, key.c_str()) != 0 || s == nullptr) {
        Pneu_LogErr(PneuEC_Init, "%s - Key '%s' not found in file %s", sys->Name, key.c_str(),
                    pneu_FileName(inf));
        return -1;
    }
    const int pos = Pneu_GetWheelPosition(s);
    if (pos < 0)
        Pneu_LogErr(PneuEC_Init, "%s - Unknown %s position '%s' in file %s", sys->Name, what, s,
                    pneu_FileName(inf));
    return pos;
}

// Compares exactly, including upper and lower case. Several names share a number: ML and RL2 are
// both 4, MR and RR2 both 5, and a name without a side stands for the left wheel, so R gives 2
// like RL. Null or an unknown name gives -1.
int Pneu_GetWheelPosition(const char *name)
{
    if (name == nullptr) return -1;
    static const struct {
        const char *name;
        int pos;
    } table[] = {{"FL", 0}, {"FR", 1}, {"RL", 2}, {"RR", 3},  {"RL2", 4}, {"RR2", 5}, {"FL2", 6},
                 {"FR2", 7}, {"ML", 4}, {"MR", 5}, {"F", 0},  {"R", 2},   {"F2", 6},  {"R2", 4}};
    for (const auto &e : table)
        if (std::strcmp(e.name, name) == 0) return e.pos;
    return -1;
}

// ---- quantities ----

namespace {

// Storage the quantities of a deleted system point at (read as 0).
double ParkedDbl;
int ParkedInt;
int32_t ParkedLong;

// Builds system.element.suffix, for example "Sys.Valve1.Pressure".
std::string quantName(const tPneuSystem *sys, const char *element, const char *suffix)
{
    std::string n = sys->Name;
    n += '.';
    n += element;
    n += '.';
    n += suffix;
    return n;
}

} // namespace

// The name is a temporary string that ends with the call, so a hook that keeps it has to copy it.
// The address is handed on as it is and has to stay valid for as long as the hook's side uses it.
void pneu_DeclDbl(const tPneuSystem *sys, const char *element, const char *suffix,
                  const char *unit, double *addr)
{
    Pneu_DDefDouble4(nullptr, quantName(sys, element, suffix).c_str(), unit,
                     pneu_Parking ? &ParkedDbl : addr, 0);
}

void pneu_DeclInt(const tPneuSystem *sys, const char *element, const char *suffix, int *addr,
                  int nStates)
{
    tDDictEntry *e =
        Pneu_DDefInt(nullptr, quantName(sys, element, suffix).c_str(), "", pneu_Parking ? &ParkedInt : addr, 0);
    // States are attached only if the hook returned an entry and the caller gave a count above 0.
    if (e != nullptr && nStates > 0) Pneu_DDefStates(e, nStates, 0);
}

void pneu_DeclLong(const tPneuSystem *sys, const char *element, const char *suffix,
                   int32_t *addr, int nStates)
{
    tDDictEntry *e = Pneu_DDefLong(nullptr, quantName(sys, element, suffix).c_str(), "",
                                   pneu_Parking ? &ParkedLong : addr, 0);
    if (e != nullptr && nStates > 0) Pneu_DDefStates(e, nStates, 0);
}

// The pressure is declared in any case, temperature and density only if the system's DeclQuants
// ask for them. The prefix goes directly before the quantity: "In." gives "In.Pressure", so a
// separating dot has to be part of it.
void pneu_DeclVolume(const tPneuSystem *sys, const tPneuComp *comp, const char *pre,
                     tPneuVolume *v)
{
    const std::string p(pre);
    pneu_DeclDbl(sys, comp->Name, (p + "Pressure").c_str(), "Pa", &v->p);
    if (pneu_With(sys, sys->DeclQuants.Temperature))
        pneu_DeclDbl(sys, comp->Name, (p + "Temperature").c_str(), "K", &v->T);
    if (pneu_With(sys, sys->DeclQuants.Density))
        pneu_DeclDbl(sys, comp->Name, (p + "Density").c_str(), "kg/m^3", &v->rho);
}

void pneu_DeclValve(const tPneuSystem *sys, const tPneuComp *comp, const char *name,
                    tPneuValve *v)
{
    if (!pneu_With(sys, sys->DeclQuants.Valve)) return;
    const std::string n = std::string("Valve.") + name;
    pneu_DeclDbl(sys, comp->Name, (n + ".z").c_str(), "", &v->z);
    pneu_DeclDbl(sys, comp->Name, (n + ".mp").c_str(), "kg/s", &v->mp);
}

// Declares no pressures; these are left to the caller. A null v3 stands for an element without a
// third valve.
void pneu_DeclInOutValves(const tPneuSystem *sys, const tPneuComp *comp, tPneuVolume *in,
                          tPneuVolume *out, tPneuValve *v12, tPneuValve *v3)
{
    const char *n = comp->Name;
    if (pneu_With(sys, sys->DeclQuants.Temperature)) {
        pneu_DeclDbl(sys, n, "Temperature.In", "K", &in->T);
        pneu_DeclDbl(sys, n, "Temperature.Out", "K", &out->T);
    }
    pneu_DeclValve(sys, comp, "1-2", v12);
    if (v3 != nullptr) pneu_DeclValve(sys, comp, "3", v3);
    if (pneu_With(sys, sys->DeclQuants.Density)) {
        pneu_DeclDbl(sys, n, "Density.In", "kg/m^3", &in->rho);
        pneu_DeclDbl(sys, n, "Density.Out", "kg/m^3", &out->rho);
    }
}

// Only reports; finding the NaN is the caller's part. Both formats take the same arguments in the
// same order, so one argument list serves either.
void pneu_ReportNaN(const tPneuComp *comp, int inlet, int index, const tPneuVolume *v)
{
    Pneu_LogErr(PneuEC_Sim, inlet ? "AirSpring NaN in Inport[%d] %s, p=%f, T=%f"
                                  : "AirSpring NaN in Outport[%d] %s, p=%f, T=%f",
                index, comp->Name, v->p, v->T);
}
