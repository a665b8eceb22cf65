// What every FMU instance kind shares: parameter mappings of the plug-in info file, instance
// names, the memory callbacks handed to an FMU and the log callback (filtering by category and
// start time, variable references expanded, the choice of log file, level and error class).
// The log callback runs in whatever thread the FMU calls it from; it reads the settings and the
// instance tables without locks and writes only the suppressed-message counters.
#include "cosim/fmi/FMU2Slave.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/Txt.h"
#include "infofile/Info.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int MsgSize = 2048; // the formatted message and its expansion, each

std::string firstWord(const std::string &s)
{
    size_t b = 0;
    while (b < s.size() && std::isspace((unsigned char)s[b])) ++b;
    size_t e = b;
    while (e < s.size() && !std::isspace((unsigned char)s[e])) ++e;
    return s.substr(b, e - b);
}

} // namespace

tFMUParMappings parmappings_read(tInfo *pluginfo)
{
    tFMUParMappings table;
    const char **lines = nullptr;
    if (pluginfo == nullptr || InfoGetTxt(&lines, pluginfo, "FMU.ParameterMappings") != 0)
        return table;
    table.reserve(13);
    for (const char **l = lines; *l != nullptr; ++l) {
        // the line without its comment, as the table reader takes one; a comment line maps
        // nothing
        const std::string raw = *l, line = iTextUncommented(*l);
        if (line.empty() && raw.find_first_not_of(" \t\r") != std::string::npos) continue;
        const size_t blank = line.find_first_of(" \t");
        if (blank == std::string::npos) {
            // "Delta " (or "Delta # note"): a name whose key part holds no word
            if (raw.find_first_of(" \t") == std::string::npos) {
                LogWarnF(EC_Init, "FMU ParameterMappings: Invalid line: %s", *l);
                continue;
            }
            table.emplace_back(line, "");
            continue;
        }
        const std::string key = firstWord(line.substr(blank + 1));
        const size_t at = line.find(key, blank + 1) + key.size();
        const std::string behind = firstWord(line.substr(at)).empty()
                                       ? ""
                                       : line.substr(line.find_first_not_of(" \t", at));
        if (!behind.empty()) iExtraWordsWarn(pluginfo, "FMU.ParameterMappings", behind.c_str());
        table.emplace_back(firstWord(line.substr(0, blank)), key);
    }
    free(lines);
    std::sort(table.begin(), table.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    return table;
}

const char *parmappings_map_key(const tFMUParMappings &table, const char *name)
{
    auto it = std::lower_bound(table.begin(), table.end(), name,
                               [](const auto &m, const char *n) { return m.first < n; });
    return it != table.end() && it->first == name ? it->second.c_str() : nullptr;
}

void parmappings_missing_key(const tFMU *fmu, const char *instanceName, const char *paramPrefix,
                             const char *param, const char *key, tInfo *inf)
{
    const char *prefix =
        paramPrefix != nullptr && *paramPrefix != '\0' ? paramPrefix : instanceName;
    LogErrF(EC_Init,
            "%s: FMU parameter '%s' is read from the key '%s', which file '%s' does not hold "
            "(FMU.ParameterMappings, file '%s')",
            prefix, param, key, iGetFilename(inf), iGetFilename(fmu->pluginfo));
}

namespace {

// Whether an instance sets the variable from a key: parameters, inputs (their starts) and
// triggered input clocks (a start tick); an input clock the FMU schedules itself has no cell.
bool setFromKey(const tFMUVar &v)
{
    if (v.varClass != FMUVarClass_FixedPar && v.varClass != FMUVarClass_TunablePar &&
        v.varClass != FMUVarClass_Input)
        return false;
    return v.type != FMUType_Clock || v.intervalVariability == FMUInterval_Triggered;
}

bool isConstant(const tFMUVar &v)
{
    return v.variability == FMUVar1_Constant || v.variability == FMUVar2_Constant ||
           v.variability == FMUVar3_Constant;
}

// Whether text is the constant's own value (read as a key of its type is read).
bool isItsValue(const tFMUVar &v, const char *text, bool v3)
{
    if (!v.hasStart) return false;
    if (v.type == FMUType_String) return v.startStr == text;
    if (v.type == FMUType_Binary) return v.startBin == text;
    double x = 0;
    int64_t exact = 0;
    if (fmu_parse_value(text, v.type, v3, true, &x, &exact, nullptr) != 0) return false;
    const bool real = v.type == FMUType_Real || v.type == FMUType_Float32 || v.type == FMUType_Float64;
    return real || v.type == FMUType_Boolean ? x == v.start : exact == v.startInt;
}

// A constant's value as a message shows it.
std::string valueText(const tFMUVar &v)
{
    if (v.type == FMUType_String) return v.startStr;
    if (v.type == FMUType_Binary) return v.startBin;
    if (v.type == FMUType_Boolean) return v.start != 0 ? "true" : "false";
    if (v.type == FMUType_UInt64) return std::to_string(v.startUInt);
    if (v.type != FMUType_Real && v.type != FMUType_Float32 && v.type != FMUType_Float64)
        return std::to_string(v.startInt);
    char buf[32];
    snprintf(buf, sizeof buf, "%.15g", v.start);
    if (std::strtod(buf, nullptr) != v.start) snprintf(buf, sizeof buf, "%.17g", v.start);
    return buf;
}

// Why a key sets nothing of a variable that no key sets.
std::string whyNothing(const tFMUVar &v)
{
    if (isConstant(v)) return "a constant keeps its value '" + valueText(v) + "'";
    switch (v.causality) {
    case FMUCaus1_Output:
    case FMUCaus2_Output:
    case FMUCaus3_Output:
        return "an output's start is the FMU's";
    case FMUCaus2_Independent:
    case FMUCaus3_Independent:
        return "the independent variable is the FMU's time, which the run sets";
    case FMUCaus2_CalculatedParameter:
    case FMUCaus3_CalculatedParameter:
        return "the FMU calculates a calculated parameter";
    case FMUCaus1_Internal:
    case FMUCaus2_Local:
    case FMUCaus3_Local:
        return "a local is the FMU's own";
    case FMUCaus3_StructuralParameter:
        return "the program sets no structural parameter";
    case FMUCaus3_Input:
        return "a clock that is not triggered ticks by its interval";
    default:
        return "only parameters and inputs are set from keys";
    }
}

} // namespace

bool fmu_unsettable_keys_refused(const tFMU2Slave *s, tInfo *inf, const tFMUParMappings &mappings)
{
    if (!s->fmu->initParamStartValues || inf == nullptr) return false;
    const bool v3 = FMU_Is3x(s->fmu->fmiVersion);
    bool refused = false;
    for (const tFMUVar &var : s->fmu->vars) {
        if (setFromKey(var)) continue;
        const char *name = var.name.c_str();
        const char *mapped = parmappings_map_key(mappings, name);
        const std::string key = mapped != nullptr ? mapped : std::string(s->paramPrefix) + "." + name;
        const int kind = InfoKeyKind(inf, key.c_str());
        if (kind == 0) continue;
        const char *value = kind == 1 ? iGetStrOpt(inf, key.c_str(), "") : nullptr;
        // A constant given the value it has: nothing is lost.
        if (value != nullptr && isConstant(var) && isItsValue(var, value, v3)) continue;
        LogErrF(EC_Init,
                "FMU '%s', variable '%s' (causality %s, variability %s): %s%s%s%s sets nothing: %s "
                "(file '%s')",
                s->instanceName, name, fmu_causality_name(var.causality),
                fmu_variability_name(var.variability), key.c_str(), value != nullptr ? " = '" : " (a text)",
                value != nullptr ? value : "", value != nullptr ? "'" : "", whyNothing(var).c_str(),
                iGetFilename(inf));
        refused = true;
    }
    return refused;
}

char *make_instance_name(const tFMU *fmu, const char *suffix)
{
    char buf[512];
    if (suffix != nullptr)
        snprintf(buf, sizeof buf, "%s.%s", fmu->name.c_str(), suffix);
    else if (fmu->libRefCount == 1)
        snprintf(buf, sizeof buf, "%s", fmu->name.c_str());
    else
        snprintf(buf, sizeof buf, "%s.%d", fmu->name.c_str(), fmu->libRefCount - 1);
    return strdup(buf);
}

void *fmu_slave_alloc(tFMU *fmu, const char *instanceSuffix, size_t size, char **name)
{
    if (FMU_LoadLibrary(fmu) != 0) return nullptr;
    *name = make_instance_name(fmu, instanceSuffix);
    if (fmu->debugLogging && fmu->libRefCount == 1)
        LogWarnF(EC_Init, "FMU '%s': Debug logging enabled", *name);
    void *s = calloc(1, size);
    if (s == nullptr) {
        free(*name);
        *name = nullptr;
        FMU_UnloadLibrary(fmu);
    }
    return s;
}

void *callback_allocate(size_t count, size_t size)
{
    return calloc(count, size);
}

void callback_free(void *p)
{
    free(p);
}

void ifvars_shallow_copy(tFMUIFVarTable *dst, const tFMUIFVarTable *table)
{
    *dst = tFMUIFVarTable{};
    if (table == nullptr || table->nIFVars == 0) return;
    dst->ifVars = static_cast<tFMUIFVar *>(malloc(table->nIFVars * sizeof(tFMUIFVar)));
    if (dst->ifVars == nullptr) return;
    std::memcpy(dst->ifVars, table->ifVars, table->nIFVars * sizeof(tFMUIFVar));
    dst->nIFVars = dst->maxIFVars = table->nIFVars;
}

void interpret_hash_chars(char *out, const tFMU *fmu, const char *text)
{
    std::string r;
    const char *p = text != nullptr ? text : "";
    while (*p != '\0') {
        if (*p != '#') {
            r += *p++;
            continue;
        }
        const char *close = std::strchr(p + 1, '#');
        if (close == nullptr || fmu == nullptr) {
            r += p;
            break;
        }
        if (close == p + 1) { // "##"
            r += '#';
            p = close + 1;
            continue;
        }
        const char *q = p + 1;
        int type = FMUType_Unknown;
        bool literal = false;
        if (!FMU_Is3x(fmu->fmiVersion)) {
            switch (*q) {
            case 'r':
                type = FMUType_Real;
                break;
            case 'i':
                type = FMUType_Integer;
                break;
            case 'b':
                type = FMUType_Boolean;
                break;
            case 's':
                type = FMUType_String;
                break;
            default:
                literal = true;
            }
            ++q;
            if (q == close) literal = true;
        }
        const tFMUVar *v = nullptr;
        if (!literal && std::isdigit((unsigned char)*q)) {
            const unsigned vr = (unsigned)std::strtoul(q, nullptr, 10);
            v = FMU_LookupVarRef(fmu, type, vr);
        }
        if (v != nullptr)
            r += v->name;
        else
            r.append(p, close + 1);
        p = close + 1;
    }
    snprintf(out, MsgSize, "%s", r.c_str());
}

namespace {

void vlogger(void *first, const char *instanceName, int status, const char *category, const char *message,
             va_list ap)
{
    // The FMU of the message: an FMI 2.0 instance is its own component environment, an FMI 1.0
    // one hands back its component.
    tFMU *fmu = FMU_LiveInstanceFMU(first);
    const tTxt *exclude = fmu != nullptr ? fmu->logExcludeCategs : FMU_LoggingCategs;
    const double start = fmu != nullptr ? fmu->logStart : FMU_LoggingStart;
    int &suppressed = fmu != nullptr ? fmu->nSuppressedLogs : FMU_SuppressedLogCount;
    const char *inst = instanceName != nullptr ? instanceName : "";
    const char *categ = category != nullptr ? category : "";

    if (exclude != nullptr && exclude->nLines > 0 && FMU_IsMatchingLoggingCateg(exclude, categ))
        return;
    if (start > SimCore.Time) {
        suppressed++;
        return;
    }
    if (suppressed != 0) {
        if (FMU_LogFp != nullptr)
            fprintf(FMU_LogFp,
                    "FMU '%s': %i suppressed log messages,\nbecause logging started at Time = %g\n",
                    inst, suppressed, start);
        else
            Log("FMU '%s': %i suppressed log messages,\nbecause logging started at Time = %g\n",
                inst, suppressed, start);
        suppressed = 0;
    }

    char text[MsgSize], expanded[MsgSize];
    vsnprintf(text, sizeof text, message != nullptr ? message : "", ap);
    interpret_hash_chars(expanded, fmu, text);

    if (FMU_LoggingFilterHook != nullptr && FMU_LoggingFilterHook(inst, categ, expanded) == 0) return;

    if (FMU_LogFp != nullptr) {
        fprintf(FMU_LogFp, "FMU '%s': %s: %s\n", inst, categ, expanded);
        fflush(FMU_LogFp);
        return;
    }
    const unsigned ec =
        SimCore.State >= SCState_Start && SimCore.State <= SCState_StartLastCycle ? EC_Init : EC_Sim;
    if (status == fmi2Warning)
        LogWarnF(ec, "FMU '%s': %s: %s", inst, categ, expanded);
    else if (status == fmi2Error || status == fmi2Fatal)
        LogErrF(ec, "FMU '%s': %s: %s", inst, categ, expanded);
    else
        Log("FMU '%s': %s: %s\n", inst, categ, expanded);
}

} // namespace

void callback_logger(void *first, fmi2String instanceName, fmi2Status status, fmi2String category,
                     fmi2String message, ...)
{
    va_list ap;
    va_start(ap, message);
    vlogger(first, instanceName, status, category, message, ap);
    va_end(ap);
}

// The status codes of FMI 1.0 and 2.0 agree.
void callback_logger1(fmiComponent c, fmiString instanceName, fmiStatus status, fmiString category,
                      fmiString message, ...)
{
    va_list ap;
    va_start(ap, message);
    vlogger(c, instanceName, status, category, message, ap);
    va_end(ap);
}

bool fmu_time_moves(double dt)
{
    // The start and the end of a test run call the models with the time standing (the static
    // start with dt 0, the start cycles, the end's idle phase), and so do a paused run and the
    // program idling between runs (a plug-in kept across runs is called there too): only the
    // simulation moves the time, and an FMU's model time passes with it alone.
    return dt > 0 && SimCore.State == SCState_Simulate;
}
