// Registry of the sensor-model message functions that extension code registers, the connection
// records of fetched FMUs, the recognition and checks of a sensor-model FMU when it is fetched,
// and the two version routines. Registration and fetch run in the main or the test-run start
// thread; the cycle only reads entries (cosim/fmi/FMU2Slave*.cpp).
#include "cosim/fmi/FMU_OSMP.h"

#include "cosim/fmi/FMU_Internal.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "infofile/Info.h"

#include <mxml.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The tool name and namespace with which the sensor-model packaging annotates an FMU.
const char *const OSMPToolName = "net.pmsf.osmp";
const char *const OSMPNamespace = "http://xsd.pmsf.net/OSISensorModelPackaging";

std::vector<tFMUOSMPEntry *> Inputs;
std::vector<tFMUOSMPOutEntry *> Outputs;
std::vector<tFMUOSMPEntry *> Configs;

template <class E>
const E *byName(const std::vector<E *> &list, const char *name)
{
    for (const E *e : list)
        if (std::strcmp(e->name, name) == 0) return e;
    return nullptr;
}

int is_unique_identifier(const char *name)
{
    const char *list = byName(Inputs, name) != nullptr    ? "input"
                       : byName(Outputs, name) != nullptr ? "output"
                       : byName(Configs, name) != nullptr ? "config"
                                                          : nullptr;
    if (list == nullptr) return 1;
    LogErrF(EC_Init, "An OSMP %s with identifier '%s' has already been registered.", list, name);
    return 0;
}

// Input and config: both functions present, the identifier free, and a create function known
// from before paired with the same release function.
// A zeroed entry of a list with its own copy of name; NULL without memory.
template <class E>
E *newEntry(const char *name)
{
    auto *e = static_cast<E *>(calloc(1, sizeof(E)));
    char *copy = strdup(name);
    if (e == nullptr || copy == nullptr) {
        free(e);
        free(copy);
        return nullptr;
    }
    e->name = copy;
    return e;
}

int registerCreating(std::vector<tFMUOSMPEntry *> &list, tFMUOSMPCreateFunc create,
                     tFMUOSMPReleaseFunc release, const char *name, const char *func, const char *what)
{
    if (create == nullptr) {
        LogErrF(EC_Init, "Argument 'CreateProtobuf' of function %s must not be NULL.", func);
        return -1;
    }
    if (release == nullptr) {
        LogErrF(EC_Init, "Argument 'ReleaseProtobuf' of function %s must not be NULL.", func);
        return -1;
    }
    if (name == nullptr) {
        LogErrF(EC_Init, "Argument 'name' of function %s must not be NULL.", func);
        return -1;
    }
    if (!is_unique_identifier(name)) return -1;
    for (const tFMUOSMPEntry *e : list)
        if (e->create == create && e->release != release) {
            LogErrF(EC_Init, "CreateProtobuf of %s'%s' has already been registered with a different "
                             "ReleaseProtobuf function.", what, name);
            return -1;
        }
    tFMUOSMPEntry *e = newEntry<tFMUOSMPEntry>(name);
    if (e == nullptr) return -1;
    e->create = create;
    e->release = release;
    list.push_back(e);
    return 0;
}

template <class E>
void freeList(std::vector<E *> &list)
{
    for (E *e : list) {
        free(e->name);
        free(e);
    }
    list.clear();
    list.shrink_to_fit();
}

// Puts e at the 1-based index of the array, growing it with NULL positions.
template <class E>
int place(int &n, E **&array, E *e, int index)
{
    if (index > n) {
        auto *grown = static_cast<E **>(realloc(array, (size_t)index * sizeof(E *)));
        if (grown == nullptr) return -1;
        for (int i = n; i < index; ++i) grown[i] = nullptr;
        array = grown;
        n = index;
    }
    array[index - 1] = e;
    return 0;
}

// ---- the fetch ----

bool startsWith(const std::string &s, const char *prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}
bool endsWith(const std::string &s, const char *suffix)
{
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool isInputName(const std::string &s)
{
    return startsWith(s, "OSMPSensorDataIn") || startsWith(s, "OSMPSensorViewIn");
}
bool isOutputName(const std::string &s)
{
    return startsWith(s, "OSMPSensorDataOut") || startsWith(s, "OSMPSensorViewOut");
}
bool isParClass(int c)
{
    return c == FMUVarClass_FixedPar || c == FMUVarClass_TunablePar;
}

// The variable that begins a message triple of its class: an input, output, config request or
// config named so and ending in ".base.lo".
bool startsTriple(const tFMUVar &v)
{
    if (!endsWith(v.name, ".base.lo")) return false;
    switch (v.varClass) {
    case FMUVarClass_Input:
        return isInputName(v.name);
    case FMUVarClass_Output:
        return isOutputName(v.name);
    case FMUVarClass_CalcPar:
        return startsWith(v.name, "OSMPSensorViewInConfigRequest");
    case FMUVarClass_FixedPar:
    case FMUVarClass_TunablePar:
        return startsWith(v.name, "OSMPSensorViewInConfig");
    default:
        return false;
    }
}

const tFMUVar *findVar(const tFMU *fmu, const std::string &name, bool (*classOk)(int))
{
    for (const tFMUVar &v : fmu->vars)
        if (v.name == name && classOk(v.varClass)) return &v;
    return nullptr;
}

// The first Tool annotation that is the sensor-model one; NULL when none is.
mxml_node_t *osmpTool(const tFMU *fmu)
{
    mxml_node_t *md = mxmlFindElement(fmu->xml, fmu->xml, "fmiModelDescription", nullptr, nullptr,
                                      MXML_DESCEND_FIRST);
    mxml_node_t *va = md != nullptr ? mxmlFindElement(md, md, "VendorAnnotations", nullptr, nullptr,
                                                      MXML_DESCEND_FIRST)
                                    : nullptr;
    // Every Tool is looked at: an FMU annotated by other tools as well may list the
    // sensor-model annotation after theirs.
    for (mxml_node_t *t = va != nullptr ? mxmlFindElement(va, va, "Tool", nullptr, nullptr, MXML_DESCEND_FIRST)
                                        : nullptr;
         t != nullptr; t = mxmlFindElement(t, va, "Tool", nullptr, nullptr, MXML_NO_DESCEND)) {
        const char *name = mxmlElementGetAttr(t, "name");
        if (name == nullptr) {
            LogErrF(EC_Init, "%s: Missing attribute '%s'", fmu_md_shown(fmu), "name");
            continue;
        }
        if (std::strcmp(name, OSMPToolName) != 0) continue;
        const char *ns = mxmlElementGetAttr(t, "xmlns:osmp");
        if (ns == nullptr) {
            LogErrF(EC_Init, "%s: Missing attribute '%s'", fmu_md_shown(fmu), "xmlns:osmp");
            continue;
        }
        if (std::strcmp(ns, OSMPNamespace) == 0) return t;
    }
    return nullptr;
}

// The triples, and for 1.0.0 the pairs of config and config request; 0, or -1 after logging
// every fault found.
int checkTriples(const tFMU *fmu, bool v100)
{
    const char *kind = fmu->name.c_str();
    int rc = 0;
    for (const tFMUVar &v : fmu->vars) {
        if (!startsTriple(v)) continue;
        const std::string prefix = v.name.substr(0, v.name.size() - 8);
        bool hi = false, size = false;
        for (const tFMUVar &w : fmu->vars) {
            if (w.varClass != v.varClass) continue;
            hi |= w.name == prefix + ".base.hi";
            size |= w.name == prefix + ".size";
        }
        if (!hi) LogErrF(EC_Init, "FMU '%s': missing variable %s.base.hi", kind, prefix.c_str());
        if (!size) LogErrF(EC_Init, "FMU '%s': missing variable %s.size", kind, prefix.c_str());
        if (!hi || !size) rc = -1;
    }
    if (!v100) return rc;

    auto parOrCalc = [](int c) { return c >= FMUVarClass_FixedPar && c <= FMUVarClass_CalcPar; };
    for (const tFMUVar &v : fmu->vars) {
        if (v.varClass != FMUVarClass_Input || !startsWith(v.name, "OSMPSensorViewIn") ||
            !endsWith(v.name, ".base.lo"))
            continue;
        const std::string m = v.name.substr(16, v.name.size() - 16 - 8);
        const tFMUVar *config = findVar(fmu, "OSMPSensorViewInConfig" + m + ".base.lo", parOrCalc);
        const tFMUVar *request = findVar(fmu, "OSMPSensorViewInConfigRequest" + m + ".base.lo", parOrCalc);
        if (request != nullptr) {
            if (request->varClass != FMUVarClass_CalcPar) {
                LogErrF(EC_Init, "FMU '%s': OSMPSensorViewInConfigRequest%s has invalid attributes", kind, m.c_str());
                rc = -1;
            }
            if (config == nullptr) {
                LogErrF(EC_Init, "FMU '%s': missing variable OSMPSensorViewInConfig%s", kind, m.c_str());
                rc = -1;
            } else if (config->variability != request->variability) {
                LogErrF(EC_Init, "FMU '%s': OSMPSensorViewInConfig%s and OSMPSensorViewInConfigRequest%s "
                                 "have different variabilities", kind, m.c_str(), m.c_str());
                rc = -1;
            }
        }
        if (config != nullptr && !isParClass(config->varClass)) {
            LogErrF(EC_Init, "FMU '%s': OSMPSensorViewInConfig%s has invalid attributes", kind, m.c_str());
            rc = -1;
        }
    }
    return rc;
}

// A whole number in 1 .. hi in the readers' one grammar ("2", "0x2", "2.0"); 0 when the text is
// none.
long parseIndex(const char *text, long hi)
{
    long n = 0;
    return iTextWhole(text, 1, hi, &n) == 1 ? n : 0;
}

// The connections of the three keys; 0, or -1 after logging.
int connect(tFMU *fmu)
{
    tInfo *pi = fmu->pluginfo;
    const char *kind = fmu->name.c_str();
    // An index names a message triple of the FMU, of which there are fewer than variables: a
    // larger number read from the file would only make an array that large.
    const long maxIndex = fmu->vars.empty() ? 1 : (long)fmu->vars.size();
    for (const char *key : {"OSMP.Inputs", "OSMP.Outputs", "OSMP.Configs"}) {
        if (InfoKeyKind(pi, key) == 0) continue;
        const char **lines = iGetTxtOpt(pi, key); // the array is ours, the lines the handle's
        int rc = 0;
        for (const char **l = lines; rc == 0 && l != nullptr && *l != nullptr; ++l) {
            // a line names one connection, without its comment as the table reader takes it
            const std::string line = iTextUncommented(*l);
            const size_t blank = line.find_first_of(" \t");
            const std::string name = line.substr(0, blank);
            if (name.empty()) continue;
            if (blank != std::string::npos)
                iExtraWordsWarn(pi, key, line.substr(line.find_first_not_of(" \t", blank)).c_str());
            const std::string indexKey = name + ".Index";
            const char *text = iGetStr(pi, indexKey.c_str());
            if (text == nullptr) {
                rc = -1;
                break;
            }
            const long index = parseIndex(text, maxIndex);
            if (index == 0) {
                LogErrF(EC_Init, "%s.pluginfo: Key '%s' has invalid value '%s' (a message triple 1 .. %ld of the "
                                 "FMU), file '%s'",
                        kind, indexKey.c_str(), text, maxIndex, iGetFilename(pi));
                rc = -1;
                break;
            }
            if (FMU_Connect_OSMP(&fmu->osmp, name.c_str(), (int)index) != 0) rc = -1;
        }
        free(lines);
        if (rc != 0) return -1;
    }
    return 0;
}

} // namespace

// ---- registration ----

int FMU_Register_OSMP_Input(tFMUOSMPCreateFunc create, tFMUOSMPReleaseFunc release, const char *name)
{
    return registerCreating(Inputs, create, release, name, "FMU_Register_OSMP_Input", "");
}

int FMU_Register_OSMP_Config(tFMUOSMPCreateFunc create, tFMUOSMPReleaseFunc release, const char *name)
{
    return registerCreating(Configs, create, release, name, "FMU_Register_OSMP_Config", "Config ");
}

int FMU_Register_OSMP_Output(tFMUOSMPReceiveFunc receive, const char *name)
{
    if (receive == nullptr) {
        LogErrF(EC_Init, "Argument 'ReceiveProtobuf' of function FMU_Register_OSMP_Output must not be NULL.");
        return -1;
    }
    if (name == nullptr) {
        LogErrF(EC_Init, "Argument 'name' of function FMU_Register_OSMP_Output must not be NULL.");
        return -1;
    }
    if (!is_unique_identifier(name)) return -1;
    tFMUOSMPOutEntry *e = newEntry<tFMUOSMPOutEntry>(name);
    if (e == nullptr) return -1;
    e->receive = receive;
    Outputs.push_back(e);
    return 0;
}

void FMU_Init_OSMP()
{
    FMU_Cleanup_OSMP();
}

void FMU_Cleanup_OSMP()
{
    freeList(Inputs);
    freeList(Outputs);
    freeList(Configs);
}

// ---- connections ----

int FMU_Connect_OSMP(tFMUOSMPConn **conn, const char *name, int index)
{
    if (conn == nullptr) {
        LogErrF(EC_Init, "Argument osmp of function FMU_Connect_OSMP must not be NULL.");
        return -1;
    }
    if (index < 1 || name == nullptr) return -1;
    if (*conn == nullptr && (*conn = static_cast<tFMUOSMPConn *>(calloc(1, sizeof(tFMUOSMPConn)))) == nullptr)
        return -1;
    tFMUOSMPConn *c = *conn;
    if (const tFMUOSMPEntry *e = byName(Inputs, name))
        return place(c->nInputs, c->inputs, const_cast<tFMUOSMPEntry *>(e), index);
    if (const tFMUOSMPOutEntry *e = byName(Outputs, name))
        return place(c->nOutputs, c->outputs, const_cast<tFMUOSMPOutEntry *>(e), index);
    if (const tFMUOSMPEntry *e = byName(Configs, name))
        return place(c->nConfigs, c->configs, const_cast<tFMUOSMPEntry *>(e), index);
    LogErrF(EC_Init, "No OSMP input or output with identifier '%s' registered.", name);
    return -1;
}

void FMU_OSMPConn_Free(tFMUOSMPConn *conn)
{
    if (conn == nullptr) return;
    free(conn->inputs);
    free(conn->outputs);
    free(conn->configs);
    free(conn);
}

// ---- versions ----

int FMU_StrToOSMPVersion(const char *text, unsigned char version[4])
{
    unsigned n[4] = {0, 0, 0, 0};
    if (text == nullptr || std::sscanf(text, "%u.%u.%u.%u", &n[0], &n[1], &n[2], &n[3]) < 1) return -1;
    for (int i = 0; i < 4; ++i) version[i] = (unsigned char)(n[i] & 0xff);
    return 0;
}

int FMU_CompareVersions(const unsigned char a[4], const unsigned char b[4])
{
    for (int i = 0; i < 4; ++i)
        if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    return 0;
}

// ---- the fetch ----

int fmu_osmp_setup(tFMU *fmu)
{
    // Every FMI 2.x model description may carry the annotation, not 2.0 alone.
    if (!FMU_Is2x(fmu->fmiVersion)) return 0;
    mxml_node_t *tool = osmpTool(fmu);
    if (tool == nullptr) return 0;
    const char *kind = fmu->name.c_str();

    mxml_node_t *osmp = mxmlFindElement(tool, tool, "osmp:osmp", nullptr, nullptr, MXML_DESCEND_FIRST);
    if (osmp == nullptr) {
        LogErrF(EC_Init, "FMU '%s': Missing element 'fmiModelDescription/VendorAnnotations/Tool/osmp:osmp'", kind);
        return -1;
    }
    const char *version = mxmlElementGetAttr(osmp, "version");
    if (version == nullptr) {
        LogErrF(EC_Init, "%s: Missing attribute '%s'", fmu_md_shown(fmu), "version");
        LogErrF(EC_Init, "FMU '%s': Element 'osmp:osmp': Missing attribute 'version'", kind);
        return -1;
    }
    const bool v100 = std::strcmp(version, "1.0.0") == 0;
    if (!v100 && std::strcmp(version, "0.3.0") != 0) {
        LogErrF(EC_Init, "FMU '%s': FMU has to be conformant to osmp version 0.3.0 or 1.0.0", kind);
        return -1;
    }
    if (checkTriples(fmu, v100) != 0) return -1;

    int nInputs = 0, nConfigs = 0;
    for (const tFMUVar &v : fmu->vars) {
        if (!endsWith(v.name, ".base.lo")) continue;
        nInputs += v.varClass == FMUVarClass_Input && isInputName(v.name);
        nConfigs += isParClass(v.varClass) && startsWith(v.name, "OSMPSensorViewInConfig");
    }
    fmu_Debug("Recognized FMI2.0 OSMP %s extension for FMU '%s'\n", version, kind);

    if (connect(fmu) != 0) return -1;
    if (fmu->osmp == nullptr) {
        LogErrF(EC_Init, "FMU '%s' is not connected.\nDon't forget to specify OSMP connections in %s.pluginfo.",
                kind, kind);
        return -1;
    }
    if (fmu->osmp->nInputs != nInputs) {
        LogErrF(EC_Init, "FMU '%s' inputs are not properly connected.\nDon't forget to specify OSMP.Inputs in %s.pluginfo.",
                kind, kind);
        return -1;
    }
    if (fmu->osmp->nConfigs != nConfigs) {
        LogErrF(EC_Init, "FMU '%s' configs are not connected.\nDon't forget to specify OSMP.Configs in %s.pluginfo.",
                kind, kind);
        return -1;
    }
    FMU_StrToOSMPVersion(version, fmu->osmp->version);
    // An announced size above this is no message of the FMU's but a fault: nothing is read then.
    int maxSize = FMU_OSMP_DefaultMaxSize;
    if (iGetIntIn(fmu->pluginfo, "FMU.OSMP.MaxSize", FMU_OSMP_DefaultMaxSize, 0, INT_MAX, &maxSize) < 0) return -1;
    fmu->osmp->maxSize = maxSize;
    return 0;
}
