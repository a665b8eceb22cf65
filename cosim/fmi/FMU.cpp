// FMU layer: the proxy registry of the model classes with their interface variables and
// configuration keys, the registry's look-up of a proxy, the layer's life cycle (start-up,
// settings at test-run start, the instances' test-run end, clean-up) and the plug-in interface
// file. Main thread and test-run start thread; nothing here runs per cycle.
#include "cosim/fmi/FMU.h"

#include "core/dict/DataDict.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "core/rt/Txt.h"
#include "cosim/fmi/FMUSlave.h"
#include "cosim/fmi/FMU_Internal.h"
#include "cosim/fmi/FMU_OSMP.h"
#include "infofile/Info.h"
#include "sys/QOR_U8.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

const int FMU_PlugIFsVersion = 140000; // version 14.0

int _FMUDebug = 0;
int FMU_UseDVA = 1;
double FMU_LoggingStart = 0;
tTxt *FMU_LoggingCategs = nullptr;
int FMU_SuppressedLogCount = 0;
FILE *FMU_LogFp = nullptr;
int (*FMU_LoggingFilterHook)(const char *, const char *, const char *) = nullptr;

void fmu_xml_init(); // FMU_Fetch.cpp

namespace {

tFMUProxy Proxies[ModelClass_Last + 1]; // slot 0 unused
// Each class's interface variables by name (keys are the variables' own name copies, which stay
// put when the table grows): a power-train class declares about a thousand of them, and a search
// of the table for every declaration made the registration quadratic.
std::unordered_map<std::string_view, int> ProxyIndex[ModelClass_Last + 1];
// Each class's configuration keys likewise (their own name copies): the suspension classes
// declare hundreds, and a search of the list for every declaration was quadratic as well.
std::unordered_set<std::string_view> ConfigIndex[ModelClass_Last + 1];
// Each class's maker of its variables and keys, still to run (FMU_DeferFields): the vehicle's
// classes declare thousands of variables and keys, which a run without an FMU never reads.
void (*FieldsMaker[ModelClass_Last + 1])(int modelClass);

// Runs the class's pending maker, once: cleared before the call, so that its own declarations
// do not run it again.
void makeFields(int c)
{
    if (void (*make)(int) = FieldsMaker[c]) {
        FieldsMaker[c] = nullptr;
        make(c);
    }
}

bool validClass(int c)
{
    return c >= 1 && c <= ModelClass_Last;
}

void freeProxy(tFMUProxy &p)
{
    for (int i = 0; i < p.nConfigs; ++i) {
        free(p.configs[i].name);
        Txt_Delete(p.configs[i].doc);
    }
    free(p.configs);
    for (int i = 0; i < p.vars.nIFVars; ++i) {
        free(p.vars.ifVars[i].name);
        free(p.vars.ifVars[i].unit);
    }
    free(p.vars.ifVars);
    ProxyIndex[&p - Proxies].clear();
    ConfigIndex[&p - Proxies].clear();
    FieldsMaker[&p - Proxies] = nullptr;
    p = tFMUProxy{};
}

// Declares an interface variable of direction dir; the shared part of FMU_AddInput and its kin.
int ifvars_add(const char *op, int modelClass, int dir, const char *name, const char *unit,
               int type, void *addr, int offset)
{
    if (!validClass(modelClass) || !Proxies[modelClass].registered) {
        LogErrF(EC_Init, "%s(%s::%s): Modelclass proxy not registered", op,
                Model_Class2Str(modelClass), name);
        return -1;
    }
    makeFields(modelClass); // a declaration after the deferred ones keeps its place and checks
    if (type < 0 || type >= DDict_nTypes) {
        LogErrF(EC_Init, "%s(%s::%s): Invalid type %d (expected 0 .. %d)", op,
                Model_Class2Str(modelClass), name, type, DDict_nTypes - 1);
        return -1;
    }
    if (dir != FMU_IFVar_Param && addr != nullptr && offset != 0) {
        LogErrF(EC_Init, "%s(%s::%s): Either addr or offset must be null", op,
                Model_Class2Str(modelClass), name);
        return -1;
    }
    tFMUIFVarTable &t = Proxies[modelClass].vars;
    auto &index = ProxyIndex[modelClass];
    if (auto it = index.find(name); it != index.end()) {
        tFMUIFVar &v = t.ifVars[it->second];
        if (dir == FMU_IFVar_Param || v.type != type || v.addr != addr || v.offset != offset) {
            LogWarnF(EC_Init, "%s(%s::%s): Invalid redefinition", op, Model_Class2Str(modelClass),
                     name);
            return -1;
        }
        v.dir |= dir;
        return 0;
    }
    if (t.nIFVars == t.maxIFVars) {
        const int room = t.maxIFVars > 0 ? 2 * t.maxIFVars : 9;
        auto *grown = static_cast<tFMUIFVar *>(realloc(t.ifVars, room * sizeof(tFMUIFVar)));
        if (grown == nullptr) {
            LogErrF(EC_Init, "%s(%s::%s): Out of memory", op, Model_Class2Str(modelClass), name);
            return -1;
        }
        t.ifVars = grown;
        t.maxIFVars = room;
    }
    tFMUIFVar &v = t.ifVars[t.nIFVars];
    v.name = strdup(name);
    v.unit = strdup(unit != nullptr ? unit : "");
    if (v.name == nullptr || v.unit == nullptr) {
        free(v.name);
        free(v.unit);
        LogErrF(EC_Init, "%s(%s::%s): Out of memory", op, Model_Class2Str(modelClass), name);
        return -1;
    }
    try {
        index.emplace(v.name, t.nIFVars);
    } catch (const std::bad_alloc &) {
        free(v.name);
        free(v.unit);
        LogErrF(EC_Init, "%s(%s::%s): Out of memory", op, Model_Class2Str(modelClass), name);
        return -1;
    }
    v.dir = dir;
    v.type = type;
    v.get = DDTypeInfo[type].GetFunc;
    v.set = DDTypeInfo[type].SetFunc;
    v.addr = addr;
    v.offset = offset;
    t.nIFVars++;
    return 0;
}

int ifconfparam_add(const char *op, int modelClass, int kind, const char *key, va_list ap)
{
    if (!validClass(modelClass) || !Proxies[modelClass].registered) {
        LogErrF(EC_Init, "%s(%s::%s): Modelclass proxy not registered", op,
                Model_Class2Str(modelClass), key);
        return -1;
    }
    makeFields(modelClass);
    tFMUProxy &p = Proxies[modelClass];
    auto &index = ConfigIndex[modelClass];
    if (index.count(key) != 0) {
        LogWarnF(EC_Init, "%s(%s::%s): Invalid redefinition", op, Model_Class2Str(modelClass), key);
        return -1;
    }
    if (p.nConfigs == p.maxConfigs) {
        const int room = p.maxConfigs > 0 ? 2 * p.maxConfigs : 3;
        auto *grown =
            static_cast<tFMUConfigParam *>(realloc(p.configs, room * sizeof(tFMUConfigParam)));
        if (grown == nullptr) return -1;
        p.configs = grown;
        p.maxConfigs = room;
    }
    tTxt *doc = Txt_New(0);
    if (doc == nullptr) return -1;
    for (const char *line = va_arg(ap, const char *); line != nullptr; line = va_arg(ap, const char *))
        Txt_AddLine(doc, -1, line);
    char *name = strdup(key);
    if (name == nullptr) {
        Txt_Delete(doc);
        return -1;
    }
    p.configs[p.nConfigs++] = tFMUConfigParam{name, kind, doc};
    index.insert(name);
    return 0;
}

} // namespace

void fmu_Debug(const char *fmt, ...)
{
    if (!_FMUDebug) return;
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    Log("FMU: %s", buf);
}

// ---- registry ----

void FMU_RegisterProxy(int modelClass, const tModelClassDesc *desc)
{
    if (!validClass(modelClass) || desc == nullptr) return;
    tFMUProxy &p = Proxies[modelClass];
    if (p.registered) {
        LogWarnF(EC_Init, "FMU_Register_Proxy(): redefine already-registered %s-proxy",
                 Model_Class2Str(modelClass));
        freeProxy(p);
    }
    p.registered = 1;
    p.desc = *desc;
    p.vars.nIFVars = 0;
    p.vars.maxIFVars = 9;
    p.vars.ifVars = static_cast<tFMUIFVar *>(calloc(9, sizeof(tFMUIFVar)));
    p.nConfigs = 0;
    p.maxConfigs = 3;
    p.configs = static_cast<tFMUConfigParam *>(calloc(3, sizeof(tFMUConfigParam)));
}

int FMU_AddInput(int modelClass, const char *name, const char *unit, int type, void *addr,
                 int offset)
{
    return ifvars_add("FMU_AddInput", modelClass, FMU_IFVar_In, name, unit, type, addr, offset);
}
int FMU_AddOutput(int modelClass, const char *name, const char *unit, int type, void *addr,
                  int offset)
{
    return ifvars_add("FMU_AddOutput", modelClass, FMU_IFVar_Out, name, unit, type, addr, offset);
}
int FMU_AddParam(int modelClass, const char *name, const char *unit, int type, void *addr,
                 int offset)
{
    return ifvars_add("FMU_AddParam", modelClass, FMU_IFVar_Param, name, unit, type, addr, offset);
}

int FMU_AddConfigStr(int modelClass, const char *key, ...)
{
    va_list ap;
    va_start(ap, key);
    const int rc = ifconfparam_add("FMU_AddConfigStr", modelClass, 1, key, ap);
    va_end(ap);
    return rc;
}
int FMU_AddConfigTxt(int modelClass, const char *key, ...)
{
    va_list ap;
    va_start(ap, key);
    const int rc = ifconfparam_add("FMU_AddConfigTxt", modelClass, 2, key, ap);
    va_end(ap);
    return rc;
}

const char *const FMU_WheelSlotName[12] = {"FL",  "FR",  "RL",  "RR",  "RL2", "RR2",
                                            "FL2", "FR2", "RL3", "RR3", "RL4", "RR4"};

void FMU_AddFields(int modelClass, int dir, const char *prefix, const char *suffix, int base,
                   const tFMUField *rows, int n)
{
    std::string name;
    for (int i = 0; i < n; ++i) {
        const tFMUField &r = rows[i];
        name.assign(prefix).append(r.name).append(suffix);
        if (dir == FMU_IFVar_Param) {
            FMU_AddParam(modelClass, name.c_str(), r.unit, r.type, nullptr, 0);
            continue;
        }
        if (dir & FMU_IFVar_In)
            FMU_AddInput(modelClass, name.c_str(), r.unit, r.type, nullptr, base + r.offset);
        if (dir & FMU_IFVar_Out)
            FMU_AddOutput(modelClass, name.c_str(), r.unit, r.type, nullptr, base + r.offset);
    }
}

tFMUIFVar *FMU_LookupIFVar(const tFMUIFVarTable *table, const char *name, int mask)
{
    if (table == nullptr || name == nullptr) return nullptr;
    for (int i = 0; i < table->nIFVars; ++i)
        if ((table->ifVars[i].dir & mask) != 0 && std::strcmp(table->ifVars[i].name, name) == 0)
            return &table->ifVars[i];
    return nullptr;
}

void FMU_DeferFields(int modelClass, void (*make)(int modelClass))
{
    if (!validClass(modelClass) || !Proxies[modelClass].registered) {
        LogErrF(EC_Init, "FMU_DeferFields(%s): Modelclass proxy not registered",
                Model_Class2Str(modelClass));
        return;
    }
    makeFields(modelClass); // a maker given before runs first
    FieldsMaker[modelClass] = make;
}

int FMU_ProxyRegistered(int modelClass)
{
    return validClass(modelClass) && Proxies[modelClass].registered;
}

tFMUProxy *FMU_GetProxy(int modelClass)
{
    if (!validClass(modelClass)) return nullptr;
    makeFields(modelClass);
    return &Proxies[modelClass];
}

tModelClassDesc *FMU_LookupProxy(unsigned modelClass, const char *kind)
{
    if (!validClass((int)modelClass) || !Proxies[modelClass].registered) return nullptr;
    if (FMU_Fetch((int)modelClass, kind) == nullptr) return nullptr;
    return &Proxies[modelClass].desc;
}

// ---- life cycle ----

int FMU_Init()
{
    fmu_xml_init();
    fmu_cache_clear();
    FMU_Init_OSMP();
    FMU_InstanceMapping_Reset(4);
    if (FMU_LogFp != nullptr) fclose(FMU_LogFp);
    FMU_LogFp = nullptr;
    FMU_LoggingStart = 0;
    FMU_SuppressedLogCount = 0;
    FMU_LoggingFilterHook = nullptr;
    Txt_Delete(FMU_LoggingCategs);
    FMU_LoggingCategs = Txt_New(0);
    for (tFMUProxy &p : Proxies)
        if (p.registered) freeProxy(p);
    return 0;
}

int FMU_Cleanup()
{
    for (tFMUProxy &p : Proxies) freeProxy(p);
    Txt_Delete(FMU_LoggingCategs);
    FMU_LoggingCategs = nullptr;
    if (FMU_LogFp != nullptr) fclose(FMU_LogFp);
    FMU_LogFp = nullptr;
    FMU_InstanceMapping_Reset(0);
    fmu_cache_clear();
    FMU_Cleanup_OSMP();
    _FMUDebug = 0;
    FMU_UseDVA = 1;
    FMU_LoggingStart = 0;
    FMU_SuppressedLogCount = 0;
    FMU_LoggingFilterHook = nullptr;
    return 0;
}

void FMU_TestRun_Start(void)
{
    tInfo *sp = SimCore.SimParam;
    _FMUDebug = iGetBoolOpt(sp, "FMU.Debug", 0);
    FMU_UseDVA = iGetBoolOpt(sp, "FMU.UseDVA", 1);
    FMU_LoggingStart = iGetDblOpt(sp, "FMU.Logging.Start", 0);
    fmu_Debug("Global: FMU Logging will start at Time = %g\n", FMU_LoggingStart);

    if (FMU_LoggingCategs == nullptr) FMU_LoggingCategs = Txt_New(0);
    Txt_Clear(FMU_LoggingCategs);
    if (sp != nullptr && InfoKeyKind(sp, "FMU.Logging.ExcludeCategs") == 2) {
        const char **lines = iGetTxtOpt(sp, "FMU.Logging.ExcludeCategs"); // the array is ours
        fmu_AddCategories(FMU_LoggingCategs, lines);
        free(lines);
    }
    for (char **c = FMU_LoggingCategs->Lines; *c != nullptr; ++c)
        fmu_Debug("Global: Exclude log category '%s'\n", *c);

    if (!iGetBoolOpt(sp, "FMU.Logging.ToFile", 0)) {
        if (FMU_LogFp != nullptr) fclose(FMU_LogFp);
        FMU_LogFp = nullptr;
        return;
    }
    const std::string path =
        PathJoin(2, SimCore.ProjectDir != nullptr ? SimCore.ProjectDir : "", "FMU.log");
    if (FMU_LogFp == nullptr) {
        FMU_LogFp = QOR_U8_fopen(path.c_str(), "w");
        if (FMU_LogFp == nullptr) {
            LogWarnF(EC_Init, "FMU: Unable to create logfile '%s': %s\n", path.c_str(),
                     std::strerror(errno));
            return;
        }
    }
    LogWarnF(EC_Init, "FMU: Sending all FMU log output to file '%s'\n", path.c_str());
    fputs("\n==================== NEW TEST RUN ====================\n\n", FMU_LogFp);
    if (FMU_LoggingStart != 0)
        fprintf(FMU_LogFp, "Global: FMU Logging will start at Time = %g\n\n", FMU_LoggingStart);
    fflush(FMU_LogFp);
}

void FMU_TestRun_End(void)
{
    FMU_InstanceMapping_EndTestRun();
}

// ---- plug-in interface file ----

int FMU_WritePlugIFs(const char *path, const char *creator)
{
    tInfo *inf = InfoNew();
    if (!inf) return -1;
    InfoAddLineBehind(inf, nullptr, "");
    InfoAddLineBehind(inf, nullptr, "# !!! Automatically generated file, do not edit !!!");
    InfoAddLineBehind(inf, nullptr, "");
    InfoSetStrF(inf, "FileIdent", "Vantorix-PlugInterfaces %d", 1);
    InfoSetStrF(inf, "FileCreator", "Vantorix %s", creator ? creator : "");
    InfoSetInt(inf, "FileVersion", FMU_PlugIFsVersion);
    InfoAddLineBehind(inf, nullptr, "");

    auto setSorted = [inf](const std::string &key, std::vector<std::string> lines) {
        std::sort(lines.begin(), lines.end());
        std::vector<const char *> l;
        for (const std::string &s : lines) l.push_back(s.c_str());
        l.push_back(nullptr);
        InfoSetTxt(inf, key.c_str(), l.data());
    };
    std::vector<std::string> names;
    for (unsigned c = 1; c <= ModelClass_Last; c++) names.emplace_back(Model_Class2Str(c));
    setSorted("Modelclasses", names);
    InfoAddLineBehind(inf, nullptr, "");

    for (int c = 1; c <= ModelClass_Last; ++c) {
        const tFMUProxy &p = Proxies[c];
        if (!p.registered) continue;
        makeFields(c);
        const std::string cls = Model_Class2Str(c);
        for (int out = 0; out < 2; ++out) {
            const int mask = out ? FMU_IFVar_Out : FMU_IFVar_In | FMU_IFVar_Param;
            std::vector<std::string> lines;
            for (int i = 0; i < p.vars.nIFVars; ++i) {
                const tFMUIFVar &v = p.vars.ifVars[i];
                if ((v.dir & mask) == 0) continue;
                char line[256];
                snprintf(line, sizeof line, "%s \"%s\"", v.name, v.unit);
                lines.emplace_back(line);
            }
            if (lines.empty()) continue;
            setSorted("Modelclass." + cls + (out ? ".ToVK" : ".FromVK"), lines);
            InfoAddLineBehind(inf, nullptr, "");
        }
        for (int i = 0; i < p.nConfigs; ++i) {
            const tFMUConfigParam &cp = p.configs[i];
            const std::string key = "Modelclass." + cls + ".Param." + std::to_string(i);
            InfoSetStr(inf, (key + ".Name").c_str(), cp.name);
            InfoSetStr(inf, (key + ".Kind").c_str(), cp.kind == 1 ? "string" : "text");
            InfoSetTxt(inf, (key + ".Doc").c_str(), cp.doc->Lines);
            InfoAddLineBehind(inf, nullptr, "");
        }
    }

    int rv = PathCreateWOFN(path) == 0 ? InfoWrite(inf, path) : -1;
    if (rv != 0) {
        rv = rv < 0 ? rv : -1;
        LogWarnF(EC_General, "Failed to write file '%s': %s", path, std::strerror(errno));
    }
    InfoDelete(inf);
    return rv;
}

int FMU_PlugIFsOutdated(const char *path)
{
    // FMU_WritePlugIFs puts the version in the file's first few hundred bytes, and every program
    // start asks: the head is read, not the whole file (most of the start-up's reading). A
    // version not within the head reads as missing, so such a file is written anew, as an
    // outdated one is; a line cut at the head's end only loses digits and reads as older.
    constexpr int HeadBytes = 4096;
    tInfo *inf = InfoNew();
    if (!inf) return 1;
    InfoReadPart(inf, path, HeadBytes); // read errors leave FileVersion missing: outdated
    long long version = 0;
    InfoGetLLongDef(&version, inf, "FileVersion", 0);
    InfoDelete(inf);
    return version < FMU_PlugIFsVersion;
}
