// Links of an FMI 2.0 instance: where each FMU input, output interface variable and linked
// dictionary quantity takes its value from (an interface variable, an FMU variable, a quantity,
// a constant or a real-time expression), read once from the FMU's plug-in info file when the
// instance is made and evaluated in every cycle by direct calls of the read and write handlers;
// the expression links as two compiled programs to which the instance lends its names. Also the
// instance's quantities "FMU.<instance>.In|Out|Par|Local.<name>". Set-up in the test-run start
// thread; interpret_links in the owner's cycle, allocating only texts of String destinations.
#include "cosim/fmi/FMU2Slave.h"
#include "cosim/fmi/FMU_OSMP.h"

#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"
#include "core/expr/UDF.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "infofile/Info.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

// Where the quantities of a freed instance point: the dictionary never reaches freed memory.
tFMUCell DummyCell;

const char *const SectionOfKind[] = {"", "", "", "IFVar", "FMUIn", "DDict", "", ""};

// Expression types of a dictionary type: by address, and by offset from the base record.
int ddict2udf_varptr_type(int type)
{
    static const int t[DDict_nTypes] = {UDFKind_Var + UDFType_D,  UDFKind_Var + UDFType_F,
                                        UDFKind_Var + UDFType_L,  UDFKind_Var + UDFType_UL,
                                        UDFKind_Var + UDFType_I,  UDFKind_Var + UDFType_U,
                                        UDFKind_Var + UDFType_I,  UDFKind_Var + UDFType_U,
                                        UDFKind_Var + UDFType_S,  UDFKind_Var + UDFType_US,
                                        UDFKind_Var + UDFType_B,  UDFKind_Var + UDFType_UB};
    return type >= 0 && type < DDict_nTypes ? t[type] : UDFKind_Unknown;
}
int ddict2udf_var_bp_type(int type)
{
    const int k = ddict2udf_varptr_type(type);
    return k == UDFKind_Unknown ? k : k - UDFKind_Var + UDFKind_BaseVar;
}
// The expression type of an FMU variable's cell. FMI 2.0 enumerations are 32-bit integers, as
// their cells hold them.
int fmuvar2udf_type(int fmuType)
{
    switch (fmuType) {
    case FMUType_Real:
    case FMUType_Float64:
        return UDFKind_Var + UDFType_D;
    case FMUType_Float32:
        return UDFKind_Var + UDFType_F;
    case FMUType_Integer:
    case FMUType_Int32:
    case FMUType_Enumeration:
        return UDFKind_Var + UDFType_I;
    case FMUType_Boolean:
    case FMUType_Int8:
        return UDFKind_Var + UDFType_B;
    case FMUType_UInt8:
        return UDFKind_Var + UDFType_UB;
    case FMUType_Int16:
        return UDFKind_Var + UDFType_S;
    case FMUType_UInt16:
        return UDFKind_Var + UDFType_US;
    case FMUType_UInt32:
        return UDFKind_Var + UDFType_U;
    case FMUType_Int64:
        return UDFKind_Var + UDFType_L;
    case FMUType_UInt64:
        return UDFKind_Var + UDFType_UL;
    default: // String, Clock, Binary
        return UDFKind_Unknown;
    }
}

bool isFloatDDict(int type)
{
    return type == DDict_Double || type == DDict_Float;
}

tFMUSlaveVar *findVar(tFMU2Slave *s, const char *name)
{
    for (int c = 0; c < FMUVarClass_N; ++c)
        for (int i = 0; i < s->nClassVars[c]; ++i)
            if (s->classVars[c][i].var->name == name) return &s->classVars[c][i];
    return nullptr;
}

int lookupIF(tFMU2Slave *s, const char *name, int write, void **addr, int *offset, bool skipUnknown)
{
    tFMUIFVar *v = FMU_LookupIFVar(&s->ifVars, name, 7);
    if (v == nullptr) return UDFKind_Unknown;
    const int k = v->addr != nullptr ? ddict2udf_varptr_type(v->type) : ddict2udf_var_bp_type(v->type);
    if (k == UDFKind_Unknown && skipUnknown) return UDFKind_Unknown;
    if (write && (v->dir & FMU_IFVar_Out) == 0) return -2;
    if (k == UDFKind_Unknown) return k;
    *addr = v->addr;
    *offset = v->addr != nullptr ? 0 : v->offset;
    return k;
}

int lookupFMU(tFMU2Slave *s, const char *name, int write, void **addr, int *offset)
{
    tFMUSlaveVar *v = findVar(s, name);
    if (v == nullptr) return UDFKind_Unknown;
    if (write && v->var->varClass != FMUVarClass_Input) return -2;
    *addr = &v->value;
    *offset = 0;
    if (v->var->type == FMUType_Enumeration && FMU_Is3x(s->fmu->fmiVersion)) return UDFKind_Var + UDFType_L;
    return fmuvar2udf_type(v->var->type);
}

// The names of the instance for its expressions: IF::n an interface variable, FMU::n an FMU
// variable, a plain name an interface variable first, then an FMU variable.
int UDF_Lookup_links_to_fmu(void *data, const char *name, const char *, int nArgs, int write,
                            void **addr, int *offset)
{
    auto *s = static_cast<tFMU2Slave *>(data);
    if (nArgs > 0) return UDFKind_Unknown;
    if (std::strncmp(name, "IF::", 4) == 0) return lookupIF(s, name + 4, write, addr, offset, false);
    if (std::strncmp(name, "FMU::", 5) == 0) return lookupFMU(s, name + 5, write, addr, offset);
    const int k = lookupIF(s, name, write, addr, offset, true);
    if (k != UDFKind_Unknown) return k;
    return lookupFMU(s, name, write, addr, offset);
}

std::string make_assignment_expr(const char *ns, const std::string &name, const char *rel)
{
    return ns != nullptr ? std::string(ns) + "::" + name + "=(" + rel + ")"
                         : name + "=(" + rel + ")";
}

// The instance's FMU variables and interface variables by name, for the links' sources: a
// class's hundreds of links each find theirs without a search through all variables. The first
// of a name wins, as a search in order would find it.
struct tLinkNames {
    std::unordered_map<std::string_view, tFMUSlaveVar *> vars;
    std::unordered_map<std::string_view, tFMUIFVar *> ifVars;

    explicit tLinkNames(tFMU2Slave *s)
    {
        for (int c = 0; c < FMUVarClass_N; ++c)
            for (int i = 0; i < s->nClassVars[c]; ++i)
                vars.emplace(s->classVars[c][i].var->name, &s->classVars[c][i]);
        for (int i = 0; i < s->ifVars.nIFVars; ++i)
            if ((s->ifVars.ifVars[i].dir & 7) != 0)
                ifVars.emplace(s->ifVars.ifVars[i].name, &s->ifVars.ifVars[i]);
    }
    template <class T>
    static T *find(const std::unordered_map<std::string_view, T *> &m, const char *name)
    {
        if (name == nullptr) return nullptr;
        const auto it = m.find(name);
        return it != m.end() ? it->second : nullptr;
    }
};

// Prepares one link of section for the destination name (dst set by the caller); expression
// lines go to exprs. 0, or 1 after logging.
int setup_link(tFMULink *link, std::vector<std::string> &exprs, tFMU2Slave *s, const tLinkNames &names,
               const char *section, const char *ns, const std::string &name)
{
    tInfo *pi = s->fmu->pluginfo;
    const std::string key = std::string(section) + "." + name;
    link->slave = s;
    link->disabled = 0;
    const char *text = nullptr;
    const char *rel = nullptr;
    if (InfoGetStr(&text, pi, (key + ".Link").c_str()) != 0) {
        link->type = FMULink_None;
    } else {
        link->type = str2linktype(text);
        if (link->type >= FMULink_RTExpr && InfoGetStr(&rel, pi, (key + ".Rel").c_str()) != 0) {
            LogErrF(EC_Init, "FMU '%s': Missing .pluginfo entry '%s'", s->instanceName,
                    (key + ".Rel").c_str());
            return 1;
        }
    }
    link->factor = iGetDblOpt(pi, (key + ".Factor").c_str(), 1);
    link->offset = iGetDblOpt(pi, (key + ".Offset").c_str(), 0);

    switch (link->type) {
    case FMULink_Invalid:
        LogErrF(EC_Init, "FMU '%s', %s.%s: Invalid linktype", s->instanceName, section, name.c_str());
        return 1;
    case FMULink_None:
        return 0;
    case FMULink_RTExpr: {
        // The clock check ticks a triggered input clock from its link's value in the cycle,
        // which the expression program, run with the inputs, never hands it: refused, not
        // accepted to stay silent for the whole run.
        if (std::strcmp(section, "FMUIn") == 0 &&
            static_cast<const tFMUSlaveVar *>(link->dst)->var->type == FMUType_Clock) {
            LogErrF(
                EC_Init,
                "FMU '%s', %s.%s: an RTExpr link can't tick the input clock '%s'; let the "
                "expression write a quantity and link the clock to it (Link = DDict) (file '%s')",
                s->instanceName, section, name.c_str(), name.c_str(), s->fmu->pluginfoPath.c_str());
            return 1;
        }
        exprs.push_back(make_assignment_expr(ns, name, rel));
        const char *lines[] = {exprs.back().c_str(), nullptr};
        char title[512];
        snprintf(title, sizeof title, "FMU '%s', %s.%s.Rel", s->instanceName, section, name.c_str());
        tUDF *test = nullptr;
        const int rc = UDF_CompileX(&test, lines, title, UDF_Lookup_links_to_fmu, s);
        if (test != nullptr) UDF_Free(test);
        return rc < 0 ? 1 : 0;
    }
    case FMULink_IFVar:
        link->src.ifVar = tLinkNames::find(names.ifVars, rel);
        if (link->src.ifVar == nullptr) {
            LogErrF(EC_Init, "FMU '%s', %s.%s: Invalid IFVar '%s'", s->instanceName, section,
                    name.c_str(), rel);
            return 1;
        }
        return 0;
    case FMULink_FMUVar:
        link->src.fmuVar = tLinkNames::find(names.vars, rel);
        if (link->src.fmuVar == nullptr) {
            LogErrF(EC_Init, "FMU '%s', %s.%s: Invalid FMUVar '%s'", s->instanceName, section,
                    name.c_str(), rel);
            return 1;
        }
        return 0;
    case FMULink_DDict:
        link->src.entry = DDictGetEntryOrFake(rel);
        return 0;
    case FMULink_Value: {
        link->src.text = strdup(rel);
        // A constant for an FMU variable is a value of its type, for a quantity or an interface
        // variable a number: a text or a value beyond the type's range would reach the model
        // as 0 or wrapped around (300 on an Int8 as 44).
        int type = FMUType_Real;
        if (std::strcmp(section, "FMUIn") == 0)
            type = static_cast<const tFMUSlaveVar *>(link->dst)->var->type;
        if (type == FMUType_String || type == FMUType_Binary) {
            link->value = std::strtod(rel, nullptr);
            return 0;
        }
        std::string why;
        // the plug-in info's texts read as the program reads a parameter file's
        if (fmu_parse_value(rel, type, FMU_Is3x(s->fmu->fmiVersion), true, &link->value,
                            &link->exact, &why) != 0) {
            LogErrF(EC_Init, "FMU '%s', %s.%s: Value '%s' %s (file '%s', key '%s.Rel')",
                    s->instanceName, section, name.c_str(), rel, why.c_str(),
                    s->fmu->pluginfoPath.c_str(), key.c_str());
            free(link->src.text);
            link->src.text = nullptr;
            link->type = FMULink_None;
            return 1;
        }
        const tFMUSlaveVar *v =
            type == FMUType_Real ? nullptr : static_cast<const tFMUSlaveVar *>(link->dst);
        link->exact64 = v != nullptr && (v->set == DDictSetLLong || v->set == DDictSetULLong);
        return 0;
    }
    default:
        return 0;
    }
}

// Compiles the collected expression lines into one program; 0, or 1 after logging.
int compileExprs(tFMU2Slave *s, std::vector<std::string> &exprs, const char *what, tUDF **out)
{
    if (exprs.empty()) return 0;
    std::vector<const char *> lines;
    for (const std::string &e : exprs) lines.push_back(e.c_str());
    lines.push_back(nullptr);
    char title[512];
    snprintf(title, sizeof title, "FMU '%s', %s", s->instanceName, what);
    const int rc = UDF_CompileX(out, lines.data(), title, UDF_Lookup_links_to_fmu, s);
    exprs.clear();
    if (rc < 0 || *out == nullptr) {
        if (rc >= 0) LogErrF(EC_Init, "%s: no program", title);
        return 1;
    }
    return 0;
}

const char *dstName(const tFMULink *l, int kind)
{
    switch (kind) {
    case FMULink_IFVar:
        return static_cast<const tFMUIFVar *>(l->dst)->name;
    case FMULink_FMUVar:
        return static_cast<const tFMUSlaveVar *>(l->dst)->var->name.c_str();
    case FMULink_DDict:
        return static_cast<const tDDictEntry *>(l->dst)->Name;
    default:
        return "";
    }
}

void setString(tFMUSlaveVar *v, const char *text, double x)
{
    if (text != nullptr) {
        fmu_cell_put(v, text, strlen(text));
        return;
    }
    const int n = snprintf(nullptr, 0, "%f", x);
    char *buf = n >= 0 ? fmu_cell_reserve(v, static_cast<size_t>(n)) : nullptr;
    if (buf != nullptr) snprintf(buf, static_cast<size_t>(n) + 1, "%f", x);
}

// ---- sensor-model message cells ----

bool hasPrefix(const std::string &s, const char *p)
{
    return s.compare(0, std::strlen(p), p) == 0;
}
bool hasSuffix(const std::string &s, const char *p)
{
    const size_t n = std::strlen(p);
    return s.size() >= n && s.compare(s.size() - n, n, p) == 0;
}
bool isOSMPInput(const std::string &s)
{
    return hasPrefix(s, "OSMPSensorDataIn") || hasPrefix(s, "OSMPSensorViewIn");
}
bool isOSMPOutput(const std::string &s)
{
    return hasPrefix(s, "OSMPSensorDataOut") || hasPrefix(s, "OSMPSensorViewOut");
}
// Which cell of a triple the variable is: OSMPCell_*, or -1.
int osmpCellOf(const std::string &s)
{
    return hasSuffix(s, ".base.lo") ? OSMPCell_Lo : hasSuffix(s, ".base.hi") ? OSMPCell_Hi
           : hasSuffix(s, ".size")  ? OSMPCell_Size : -1;
}
// The connection index a name carries as "[n]" (below 1 counts as 1), else 1.
int osmpIndexOf(const std::string &s)
{
    const size_t open = s.find('['), close = s.find(']');
    if (open == std::string::npos || close == std::string::npos) return 1;
    const long n = std::strtol(s.c_str() + open + 1, nullptr, 10);
    return n < 1 ? 1 : n > INT_MAX ? INT_MAX : (int)n;
}
template <class E>
E *osmpEntry(E **entries, int n, int index)
{
    return index <= n ? entries[index - 1] : nullptr;
}
tFMULink osmpLink(tFMU2Slave *s, int type)
{
    tFMULink l{};
    l.slave = s;
    l.factor = 1;
    l.type = type;
    return l;
}

// The links that the instance makes itself for a sensor-model FMU: the cells of the connected
// inputs into the input triples (behind the configured input links), the output triples into the
// cells of the connected outputs, and the cells of the connected configs into the config
// parameters, so that the config created at initialisation reaches the FMU.
int osmp_links_setup(tFMU2Slave *s)
{
    const tFMUOSMPConn *c = s->fmu->osmp;
    for (int i = 0; i < s->nClassVars[FMUVarClass_Input]; ++i) {
        tFMUSlaveVar *v = &s->classVars[FMUVarClass_Input][i];
        const std::string &name = v->var->name;
        const int cell = osmpCellOf(name);
        tFMUOSMPEntry *e = isOSMPInput(name) && cell >= 0 ? osmpEntry(c->inputs, c->nInputs, osmpIndexOf(name)) : nullptr;
        if (e == nullptr) continue;
        tFMULink &l = s->inLinks[s->nInLinks++] = osmpLink(s, FMULink_OSMPCell);
        l.src.cell = &e->cell[cell];
        l.dst = v;
    }
    if (c->nOutputs > 0) {
        s->osmpOutLinks = static_cast<tFMULink *>(calloc(3 * (size_t)c->nOutputs, sizeof(tFMULink)));
        if (s->osmpOutLinks == nullptr) return 1;
        for (int i = 0; i < s->nClassVars[FMUVarClass_Output] && s->nOSMPOutLinks < 3 * c->nOutputs; ++i) {
            tFMUSlaveVar *v = &s->classVars[FMUVarClass_Output][i];
            const std::string &name = v->var->name;
            const int cell = osmpCellOf(name);
            tFMUOSMPOutEntry *e = isOSMPOutput(name) && cell >= 0 ? osmpEntry(c->outputs, c->nOutputs, osmpIndexOf(name)) : nullptr;
            if (e == nullptr) continue;
            tFMULink &l = s->osmpOutLinks[s->nOSMPOutLinks++] = osmpLink(s, FMULink_FMUVar);
            l.src.fmuVar = v;
            l.dst = &e->cell[cell];
        }
        if (s->nOSMPOutLinks == 0) {
            free(s->osmpOutLinks);
            s->osmpOutLinks = nullptr;
        }
    }
    if (c->nConfigs > 0) {
        const int n = s->nClassVars[FMUVarClass_FixedPar] + s->nClassVars[FMUVarClass_TunablePar];
        s->osmpCfgLinks = static_cast<tFMULink *>(calloc((size_t)n + 1, sizeof(tFMULink)));
        if (s->osmpCfgLinks == nullptr) return 1;
        for (int k : {FMUVarClass_FixedPar, FMUVarClass_TunablePar})
            for (int i = 0; i < s->nClassVars[k]; ++i) {
                tFMUSlaveVar *v = &s->classVars[k][i];
                const std::string &name = v->var->name;
                const int cell = osmpCellOf(name);
                if (!hasPrefix(name, "OSMPSensorViewInConfig") || hasPrefix(name, "OSMPSensorViewInConfigRequest") || cell < 0)
                    continue;
                tFMUOSMPEntry *e = osmpEntry(c->configs, c->nConfigs, osmpIndexOf(name));
                if (e == nullptr) continue;
                tFMULink &l = s->osmpCfgLinks[s->nOSMPCfgLinks++] = osmpLink(s, FMULink_OSMPCell);
                l.src.cell = &e->cell[cell];
                l.dst = v;
            }
    }
    return 0;
}

} // namespace

char *fmu_cell_reserve(tFMUSlaveVar *v, size_t n)
{
    if (v->value.s == nullptr || n > v->cap) {
        char *grown = static_cast<char *>(realloc(v->value.s, n + 1));
        if (grown == nullptr) {
            free(v->value.s);
            v->value.s = nullptr;
            v->size = v->cap = 0;
            return nullptr;
        }
        v->value.s = grown;
        v->cap = n;
    }
    v->value.s[n] = '\0';
    v->size = n;
    return v->value.s;
}

int fmu_cell_put(tFMUSlaveVar *v, const void *bytes, size_t n)
{
    if (bytes == nullptr) {
        free(v->value.s);
        v->value.s = nullptr;
        v->size = v->cap = 0;
        return 0;
    }
    // bytes may lie in the cell's own buffer (a value fed back): moved, and only when it need not grow
    if (v->value.s != nullptr && n <= v->cap) {
        memmove(v->value.s, bytes, n);
        v->value.s[n] = '\0';
        v->size = n;
        return 0;
    }
    char *copy = static_cast<char *>(malloc(n + 1));
    if (copy == nullptr) {
        fmu_cell_put(v, nullptr, 0);
        return -1;
    }
    if (n > 0) memcpy(copy, bytes, n);
    copy[n] = '\0';
    free(v->value.s);
    v->value.s = copy;
    v->size = v->cap = n;
    return 0;
}

int str2linktype(const char *text)
{
    if (text == nullptr || text[0] == '\0') return FMULink_None;
    static const struct {
        const char *text;
        int type;
    } names[] = {{"RTExpr", FMULink_RTExpr}, {"IF", FMULink_IFVar},     {"IFVar", FMULink_IFVar},
                 {"FMU", FMULink_FMUVar},    {"FMUVar", FMULink_FMUVar}, {"DDict", FMULink_DDict},
                 {"DDictVar", FMULink_DDict}, {"Value", FMULink_Value}};
    for (const auto &n : names)
        if (std::strcmp(n.text, text) == 0) return n.type;
    return FMULink_Invalid;
}

int fmu2_links_setup(tFMU2Slave *s)
{
    std::vector<std::string> exprs;
    const tLinkNames names(s);
    int err = 0;

    // FMU inputs: every one must be connected.
    s->inLinks = static_cast<tFMULink *>(calloc(s->nClassVars[FMUVarClass_Input] + 1, sizeof(tFMULink)));
    for (int i = 0; i < s->nClassVars[FMUVarClass_Input]; ++i) {
        tFMUSlaveVar *v = &s->classVars[FMUVarClass_Input][i];
        if (isOSMPInput(v->var->name) && osmpCellOf(v->var->name) >= 0) continue; // fed by the instance
        tFMULink *l = &s->inLinks[s->nInLinks];
        *l = tFMULink{};
        l->dst = v;
        if (setup_link(l, exprs, s, names, "FMUIn", "FMU", v->var->name) != 0) {
            err = 1;
            continue;
        }
        if (l->type == FMULink_None) {
            LogErrF(EC_Init, "FMU '%s', input '%s' not connected", s->instanceName, v->var->name.c_str());
            err = 1;
            continue;
        }
        s->nInLinks++;
    }
    if (err) {
        for (int i = 0; i < s->nInLinks; ++i)
            if (s->inLinks[i].type == FMULink_Value) free(s->inLinks[i].src.text);
        free(s->inLinks);
        s->inLinks = nullptr;
        s->nInLinks = 0;
    }
    err |= compileExprs(s, exprs, "InputUDF", &s->inputUDF);
    if (s->fmu->osmp != nullptr && s->inLinks != nullptr) err |= osmp_links_setup(s);

    // Interface variables that the FMU writes.
    int nOut = 0;
    for (int i = 0; i < s->ifVars.nIFVars; ++i) nOut += (s->ifVars.ifVars[i].dir & FMU_IFVar_Out) != 0;
    s->ifLinks = static_cast<tFMULink *>(calloc(nOut + 1, sizeof(tFMULink)));
    int errIF = 0;
    for (int i = 0; i < s->ifVars.nIFVars; ++i) {
        tFMUIFVar *v = &s->ifVars.ifVars[i];
        if ((v->dir & FMU_IFVar_Out) == 0) continue;
        tFMULink *l = &s->ifLinks[s->nIFLinks];
        *l = tFMULink{};
        l->dst = v;
        if (setup_link(l, exprs, s, names, "IFVar", "IF", v->name) != 0) errIF = 1;
        else if (l->type != FMULink_None) s->nIFLinks++;
    }

    // Dictionary quantities named by "DDict.<name>.Link".
    char **keys = InfoListKeys(s->fmu->pluginfo, "DDict", 3);
    const int nKeys = keys != nullptr ? InfoTxtLength(keys) : 0;
    s->ddictLinks = static_cast<tFMULink *>(calloc(nKeys + 1, sizeof(tFMULink)));
    int errDD = 0;
    for (int i = 0; i < nKeys; ++i) {
        const std::string key = keys[i];
        const size_t dot = key.rfind('.');
        if (dot == std::string::npos || dot <= 6 || key.compare(dot + 1, 4, "Link") != 0) continue;
        const std::string quantity = key.substr(6, dot - 6);
        tFMULink *l = &s->ddictLinks[s->nDDictLinks];
        *l = tFMULink{};
        l->dst = DDictGetEntryOrFake(quantity.c_str());
        if (setup_link(l, exprs, s, names, "DDict", nullptr, quantity) != 0) errDD = 1;
        else if (l->type != FMULink_None) s->nDDictLinks++;
    }
    InfoFreeTxt(keys);

    // A link of the FMU's inputs that names another of its variables would feed nothing: the
    // user meant to feed that variable, which the FMU does not take.
    int errIn = 0;
    keys = InfoListKeys(s->fmu->pluginfo, "FMUIn", 3);
    for (char **k = keys; k != nullptr && *k != nullptr; ++k) {
        const std::string key = *k;
        const size_t dot = key.rfind('.');
        if (dot == std::string::npos || dot <= 6 ||
            key.compare(dot + 1, std::string::npos, "Link") != 0)
            continue;
        const std::string var = key.substr(6, dot - 6);
        for (const tFMUVar &v : s->fmu->vars) {
            if (v.name != var || v.varClass == FMUVarClass_Input) continue;
            static const char *const what[FMUVarClass_N] = {"variable it does not exchange",
                                                            "fixed parameter",
                                                            "tunable parameter",
                                                            "calculated parameter",
                                                            "input",
                                                            "output",
                                                            "local variable"};
            LogErrF(EC_Init, "FMU '%s', %s: '%s' is a%s %s of the FMU, not an input (file '%s')",
                    s->instanceName, key.c_str(), var.c_str(),
                    v.varClass == FMUVarClass_Output ? "n" : "", what[v.varClass],
                    s->fmu->pluginfoPath.c_str());
            errIn = 1;
            break;
        }
    }
    InfoFreeTxt(keys);
    err |= errIn | errIF | errDD | compileExprs(s, exprs, "OutputUDF", &s->outputUDF);
    return err;
}

void fmu2_links_free(tFMU2Slave *s)
{
    for (auto [links, n] : {std::pair{s->inLinks, s->nInLinks}, std::pair{s->ifLinks, s->nIFLinks},
                            std::pair{s->ddictLinks, s->nDDictLinks}}) {
        for (int i = 0; i < n; ++i)
            if (links[i].type == FMULink_Value) free(links[i].src.text);
        free(links);
    }
    free(s->osmpOutLinks);
    free(s->osmpCfgLinks);
    s->inLinks = s->ifLinks = s->ddictLinks = s->osmpOutLinks = s->osmpCfgLinks = nullptr;
    s->nInLinks = s->nIFLinks = s->nDDictLinks = s->nOSMPOutLinks = s->nOSMPCfgLinks = 0;
    if (s->inputUDF != nullptr) UDF_Free(s->inputUDF);
    if (s->outputUDF != nullptr) UDF_Free(s->outputUDF);
    s->inputUDF = s->outputUDF = nullptr;
}

int interpret_links(tFMULink *links, int n, void *ifBase, int kind)
{
    int err = 0;
    for (int i = 0; i < n; ++i) {
        tFMULink *l = &links[i];
        if (l->disabled) continue;
        double x = 0;
        const char *text = nullptr;
        switch (l->type) {
        case FMULink_IFVar: {
            const tFMUIFVar *v = l->src.ifVar;
            x = v->get(v->addr != nullptr ? v->addr : static_cast<char *>(ifBase) + v->offset);
            if (isFloatDDict(v->type)) x = x * l->factor + l->offset;
            break;
        }
        case FMULink_FMUVar: {
            const tFMUSlaveVar *v = l->src.fmuVar;
            if (v->var->type == FMUType_String) {
                text = v->value.s != nullptr ? v->value.s : "";
                x = std::strtod(text, nullptr);
            } else if (v->var->type == FMUType_Binary) {
                text = v->value.s != nullptr ? v->value.s : "";
            } else {
                x = v->get(v->valuePtr);
                const int t = v->var->type;
                if (t == FMUType_Real || t == FMUType_Float32 || t == FMUType_Float64)
                    x = x * l->factor + l->offset;
            }
            break;
        }
        case FMULink_DDict: {
            const tDDictEntry *e = l->src.entry;
            if (DDictEntryIsFaked(e)) {
                LogErrF(EC_Init, "FMU '%s', %s.%s: No such source quantity '%s'",
                        l->slave->instanceName, SectionOfKind[kind], dstName(l, kind), e->Name);
                l->disabled = 1;
                err = 1;
                continue;
            }
            x = e->GetFunc(e->Var);
            if (isFloatDDict(e->Type)) x = x * l->factor + l->offset;
            break;
        }
        case FMULink_Value:
            text = l->src.text;
            x = l->value;
            break;
        case FMULink_OSMPCell:
            x = *l->src.cell;
            break;
        default: // RTExpr: the expression program writes the destination
            break;
        }

        switch (kind) {
        case FMULink_IFVar: {
            if (l->type == FMULink_RTExpr) {
                l->disabled = 1;
                break;
            }
            tFMUIFVar *v = static_cast<tFMUIFVar *>(l->dst);
            v->set(x, v->addr != nullptr ? v->addr : static_cast<char *>(ifBase) + v->offset);
            break;
        }
        case FMULink_FMUVar: {
            tFMUSlaveVar *v = static_cast<tFMUSlaveVar *>(l->dst);
            if (v->var->type == FMUType_String)
                setString(v, text, x);
            else if (v->var->type == FMUType_Binary) {
                if (text == nullptr) setString(v, nullptr, x);
            } else if (l->exact64)
                v->value.l = l->exact; // every digit, which a double does not hold
            else
                v->set(x, v->valuePtr);
            break;
        }
        case FMULink_DDict: {
            if (l->type == FMULink_RTExpr) {
                l->disabled = 1;
                break;
            }
            tDDictEntry *e = static_cast<tDDictEntry *>(l->dst);
            if (DDictEntryIsFaked(e)) {
                LogErrF(EC_Init, "FMU '%s', DDict.%s: No such destination quantity",
                        l->slave->instanceName, e->Name);
                l->disabled = 1;
                err = 1;
                break;
            }
            if (FMU_UseDVA && (l->slave->head.atOncePlace == 0 || e->DVAPlace != l->slave->head.atOncePlace))
                DVA_PokeSL(e, x); // also a quantity without a direct-access place
            else
                e->SetFunc(x, e->Var);
            break;
        }
        case FMULink_OSMPCell: // a value outside 32 bits (only a Real could hold one) is cut, not undefined
            *static_cast<int32_t *>(l->dst) =
                x >= -2147483648.0 && x <= 2147483647.0 ? (int32_t)x : x > 0 ? INT32_MAX : INT32_MIN;
            break;
        default:
            break;
        }
    }
    return err;
}

int slave_quants_setup(tFMU2Slave *s, int varClass, int rebind)
{
    static const char *const Label[FMUVarClass_N] = {"", "", "Par", "", "In", "Out", "Local"};
    const int place = varClass == FMUVarClass_TunablePar ? DDictPlace_IO_In : DDictPlace_None;
    tDDefault *df = DDefaultCreate("FMU.%s.%s.", s->instanceName, Label[varClass]);
    if (df == nullptr) return 0;
    int n = 0;
    for (int i = 0; i < s->nClassVars[varClass]; ++i) {
        tFMUSlaveVar *v = &s->classVars[varClass][i];
        void *cell = rebind ? static_cast<void *>(&DummyCell) : static_cast<void *>(&v->value);
        const char *name = v->var->name.c_str(), *unit = v->var->unit.c_str();
        tDDictEntry *e = nullptr;
        switch (v->var->type) {
        case FMUType_Real:
            e = DDefDouble(df, name, unit, static_cast<double *>(cell), place);
            break;
        case FMUType_Integer:
        case FMUType_Int32:
            e = DDefInt(df, name, unit, static_cast<int *>(cell), place);
            break;
        case FMUType_Enumeration: // 32-bit in FMI 2.0: -1 reads -1; 64-bit in FMI 3.0
            if (FMU_Is3x(s->fmu->fmiVersion))
                e = DDefLLong(df, name, unit, static_cast<int64_t *>(cell), place);
            else
                e = DDefInt(df, name, unit, static_cast<int *>(cell), place);
            break;
        case FMUType_Boolean:
            e = DDefStates(DDefChar(df, name, unit, static_cast<char *>(cell), place), 2, 0);
            break;
        case FMUType_Float64:
            e = DDefDouble(df, name, unit, static_cast<double *>(cell), place);
            break;
        case FMUType_Float32:
            e = DDefFloat(df, name, unit, static_cast<float *>(cell), place);
            break;
        case FMUType_Int8:
            e = DDefChar(df, name, unit, static_cast<char *>(cell), place);
            break;
        case FMUType_UInt8:
            e = DDefUChar(df, name, unit, static_cast<unsigned char *>(cell), place);
            break;
        case FMUType_Int16:
            e = DDefShort(df, name, unit, static_cast<short *>(cell), place);
            break;
        case FMUType_UInt16:
            e = DDefUShort(df, name, unit, static_cast<unsigned short *>(cell), place);
            break;
        case FMUType_UInt32:
            e = DDefUInt(df, name, unit, static_cast<unsigned *>(cell), place);
            break;
        case FMUType_Int64:
            e = DDefLLong(df, name, unit, static_cast<int64_t *>(cell), place);
            break;
        case FMUType_UInt64:
            e = DDefULLong(df, name, unit, static_cast<uint64_t *>(cell), place);
            break;
        default: // a String, Clock or Binary has no quantity; the variables after it still get theirs
            continue;
        }
        v->entry = rebind ? nullptr : e;
        ++n;
    }
    DDefaultDelete(df);
    return n;
}
