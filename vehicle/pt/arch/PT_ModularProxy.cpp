// The registry of the modular component classes: their names and numbers, and one slot per class
// holding the table of its interface variables (name, unit, direction, type, field offset) with
// an index of its names, which finds a name by bisection when a variable is added or a topology
// names one. Filled when first asked for (a modular power train built, a table read), read when
// a modular power train is built, emptied at program end.
#include "vehicle/pt/arch/PT_Modular.h"

#include "core/rt/Log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const char *const ClassNames[PTMC_nSlots] = {
    "",           "PTControl",  "PTEngineCU", "PTMotorCU",  "PTTransmCU",   "PTBatteryCU",
    "PTUniversalMC", "PTPowertrain", "PTEngine", "PTMotor", "PTClutch",     "PTGearbox",
    "PTDriveline",   "PTPowerSupply", "PTFreeEnd", "PTInverter"};

tModularPTProxy Proxy[PTMC_nSlots];

// Name and unit in one block, "name\0unit\0": the name owns it (thousands of variables share a
// handful of units, so one allocation each instead of two).
char *nameAndUnit(const char *name, const char *unit)
{
    const size_t n = std::strlen(name) + 1, u = std::strlen(unit) + 1;
    auto *b = static_cast<char *>(std::malloc(n + u));
    if (b == nullptr) return nullptr;
    std::memcpy(b, name, n);
    std::memcpy(b + n, unit, u);
    return b;
}

void emptySlot(tModularPTProxy &p)
{
    p.Registered = 0;
    for (int i = 0; i < p.nVars; i++) std::free(p.Vars[i].Name); // with its unit
    std::free(p.Vars);
    std::free(p.ByName);
    p.Vars = nullptr;
    p.ByName = nullptr;
    p.nVars = p.Capacity = 0;
}

// Where name is or belongs in the table's index: the first place whose name is not before it.
int placeOf(const tModularPTProxy &p, const char *name)
{
    const int *at = std::lower_bound(p.ByName, p.ByName + p.nVars, name, [&p](int i, const char *n) {
        return std::strcmp(p.Vars[i].Name, n) < 0;
    });
    return static_cast<int>(at - p.ByName);
}

bool hasNameAt(const tModularPTProxy &p, int place, const char *name)
{
    return place < p.nVars && std::strcmp(p.Vars[p.ByName[place]].Name, name) == 0;
}

// Room for one more variable: both arrays doubled when full (9 at first).
bool makeRoom(tModularPTProxy &p)
{
    if (p.nVars < p.Capacity) return true;
    const int cap = p.Capacity > 0 ? 2 * p.Capacity : 9;
    auto *a = static_cast<tModularPTIFVar *>(std::realloc(p.Vars, cap * sizeof(tModularPTIFVar)));
    if (a == nullptr) return false;
    p.Vars = a;
    auto *b = static_cast<int *>(std::realloc(p.ByName, cap * sizeof(int)));
    if (b == nullptr) return false;
    p.ByName = b;
    p.Capacity = cap;
    return true;
}

int add(const char *variant, int dir, int mc, const char *name, const char *unit, int type, int offset)
{
    if (name == nullptr) name = "";
    if (mc <= 0 || mc >= PTMC_nSlots || !Proxy[mc].Registered) {
        LogErrF(EC_Init, "%s(%s::%s): Modelclass proxy not registered", variant, PTModelClass2Str(mc),
                name);
        return -1;
    }
    tModularPTProxy &p = Proxy[mc];
    const int place = placeOf(p, name);
    if (hasNameAt(p, place, name)) {
        tModularPTIFVar &v = p.Vars[p.ByName[place]];
        // One field may serve as input and output under one name.
        if (dir != PTDir_Param && v.Type == type && v.Offset == offset) {
            v.Dir |= dir;
            return 0;
        }
        LogWarnF(EC_Init, "%s(%s::%s): Invalid redefinition", variant, PTModelClass2Str(mc), name);
        return -1;
    }
    char *own = nameAndUnit(name, unit != nullptr ? unit : "");
    if (own == nullptr || !makeRoom(p)) {
        std::free(own);
        LogErrF(EC_Init, "%s(%s::%s): Out of memory", variant, PTModelClass2Str(mc), name);
        return -1;
    }
    std::memmove(p.ByName + place + 1, p.ByName + place, (p.nVars - place) * sizeof(int));
    p.ByName[place] = p.nVars;
    tModularPTIFVar &v = p.Vars[p.nVars++];
    v.Name = own;
    v.Unit = own + std::strlen(own) + 1;
    v.Dir = dir;
    v.Type = type;
    const bool typed = type >= 0 && type < DDict_nTypes;
    v.Get = typed ? DDTypeInfo[type].GetFunc : nullptr;
    v.Set = typed ? DDTypeInfo[type].SetFunc : nullptr;
    v.Offset = offset;
    return 0;
}

} // namespace

int GetMCFromString(const char *name)
{
    if (name == nullptr) return PTMC_None;
    for (int mc = 1; mc < PTMC_nSlots; mc++)
        if (std::strcmp(name, ClassNames[mc]) == 0) return mc;
    return PTMC_None;
}

const char *PTModelClass2Str(int mc)
{
    return mc > 0 && mc < PTMC_nSlots ? ClassNames[mc] : "";
}

tModularPTIFVar *ModularPT_RegisterProxy(int mc, const tModelClassDesc *desc)
{
    if (mc <= 0 || mc >= PTMC_nSlots) return nullptr;
    tModularPTProxy &p = Proxy[mc];
    if (p.Registered) {
        LogWarnF(EC_Init, "ModularPT_Register_Proxy(): redefine already-registered %s-proxy",
                 PTModelClass2Str(mc));
        emptySlot(p);
    }
    p.Registered = 1;
    p.Desc = desc != nullptr ? *desc : tModelClassDesc{};
    p.nVars = 0;
    p.Capacity = 9;
    p.Vars = static_cast<tModularPTIFVar *>(std::calloc(p.Capacity, sizeof(tModularPTIFVar)));
    p.ByName = static_cast<int *>(std::calloc(p.Capacity, sizeof(int)));
    if (p.Vars == nullptr || p.ByName == nullptr) { // the first addition tries again
        std::free(p.Vars);
        std::free(p.ByName);
        p.Vars = nullptr;
        p.ByName = nullptr;
        p.Capacity = 0;
    }
    return p.Vars;
}

int ModularPT_AddParam(int mc, const char *name, const char *unit, int type, int offset)
{
    return add("ModularPT_AddParam", PTDir_Param, mc, name, unit, type, offset);
}
int ModularPT_AddInput(int mc, const char *name, const char *unit, int type, int offset)
{
    return add("ModularPT_AddInput", PTDir_In, mc, name, unit, type, offset);
}
int ModularPT_AddOutput(int mc, const char *name, const char *unit, int type, int offset)
{
    return add("ModularPT_AddOutput", PTDir_Out, mc, name, unit, type, offset);
}
int ModularPT_AddUNKNOWN(int mc, const char *name, const char *unit, int type, int offset)
{
    return add("ModularPT_AddUNKNOWN", PTDir_InOut, mc, name, unit, type, offset);
}

tModularPTProxy *ModularPT_GetProxy(int mc)
{
    // The classes' tables (some 5,300 variables, each name formatted and indexed: 9.8 M
    // instructions) are made at the first request, not at every program start: a vehicle
    // without a modular power train never asks for them.
    static bool filling = false;
    if (!Proxy[PTMC_Powertrain].Registered && !filling) {
        filling = true;
        Powertrain_ModularPT_Init();
        filling = false;
    }
    return &Proxy[mc];
}

const tModularPTIFVar *ModularPT_LookupVar(const tModularPTProxy *t, const char *name, int mask)
{
    if (t == nullptr || name == nullptr) return nullptr;
    if (t->ByName == nullptr) { // a table put together by hand
        for (int i = 0; i < t->nVars; i++)
            if ((t->Vars[i].Dir & mask) != 0 && std::strcmp(t->Vars[i].Name, name) == 0) return &t->Vars[i];
        return nullptr;
    }
    // The name is there at most once.
    const int place = placeOf(*t, name);
    if (!hasNameAt(*t, place, name)) return nullptr;
    const tModularPTIFVar &v = t->Vars[t->ByName[place]];
    return (v.Dir & mask) != 0 ? &v : nullptr;
}

int ModularPT_CopyTable(tModularPTProxy *dst, const tModularPTProxy *src)
{
    *dst = tModularPTProxy{};
    dst->Registered = src->Registered;
    dst->Desc = src->Desc;
    const int n = src->nVars;
    if (n == 0) return 0;
    auto *vars = static_cast<tModularPTIFVar *>(std::malloc(n * sizeof(tModularPTIFVar)));
    auto *byName = src->ByName != nullptr ? static_cast<int *>(std::malloc(n * sizeof(int))) : nullptr;
    if (vars == nullptr || (src->ByName != nullptr && byName == nullptr)) {
        std::free(vars);
        std::free(byName);
        return -1;
    }
    std::memcpy(vars, src->Vars, n * sizeof(tModularPTIFVar));
    if (byName != nullptr) std::memcpy(byName, src->ByName, n * sizeof(int));
    dst->Vars = vars;
    dst->ByName = byName;
    dst->nVars = dst->Capacity = n;
    return 0;
}

void ModularPT_FreeTable(tModularPTProxy *copy)
{
    std::free(copy->Vars);
    std::free(copy->ByName);
    *copy = tModularPTProxy{};
}

void ModularPT_Cleanup(void)
{
    for (tModularPTProxy &p : Proxy)
        if (p.Registered) emptySlot(p);
}

namespace {

// The edit distance of a and b when it is at most limit; above it, some value above limit (the
// distance is at least the lengths' difference, and a row's least value never falls again).
int levenshteinUpTo(const char *a, const char *b, int limit, std::vector<int> &row)
{
    const int n = static_cast<int>(std::strlen(a)), m = static_cast<int>(std::strlen(b));
    if (std::abs(n - m) > limit) return limit + 1;
    row.resize(m + 1);
    for (int j = 0; j <= m; j++) row[j] = j;
    for (int i = 1; i <= n; i++) {
        int diag = row[0];
        row[0] = i;
        int least = row[0];
        for (int j = 1; j <= m; j++) {
            const int up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1] ? 1 : 0)});
            diag = up;
            least = std::min(least, row[j]);
        }
        if (least > limit) return limit + 1;
    }
    return row[m];
}

} // namespace

int ModularPT_Levenshtein(const char *a, const char *b)
{
    std::vector<int> row;
    return levenshteinUpTo(a, b, static_cast<int>(std::strlen(a) + std::strlen(b)), row);
}

void GetStringSuggestion(const char *typed, const tModularPTProxy *t)
{
    if (typed == nullptr) typed = "";
    if (t == nullptr || t->nVars == 0) {
        LogErrF(EC_Init, "You typed: %s", typed);
        return;
    }
    // Each distance is needed only up to the least so far: a name beyond it is no suggestion.
    std::vector<int> d(t->nVars), row;
    int best = 999999;
    for (int i = 0; i < t->nVars; i++) {
        d[i] = levenshteinUpTo(typed, t->Vars[i].Name, best, row);
        best = std::min(best, d[i]);
    }
    const char *hits[5];
    int nHits = 0;
    for (int i = 0; i < t->nVars && nHits < 5; i++)
        if (d[i] == best) hits[nHits++] = t->Vars[i].Name;
    LogErrF(EC_Init, "You typed: %s", typed);
    if (best == 0) {
        LogErrF(EC_Init, "\"%s\" is not part of this component", hits[0]);
        return;
    }
    for (int i = 0; i < nHits; i++) LogErrF(EC_Init, "Did you mean: %s", hits[i]);
}
