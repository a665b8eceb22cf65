// Fetching an imported FMU: its files located below Plugins of the project or a data pool, the
// plug-in info file read, the model description parsed (FMI 1.0, 2.0, 3.0, co-simulation only)
// into the variable table, everything checked before any binary is touched, and the record kept
// in a cache so that a kind looked up again with unchanged files is not parsed again. Runs in
// the thread that prepares a test run; the cache is not locked.
#include "cosim/fmi/FMU_Internal.h"
#include "cosim/fmi/FMU_OSMP.h"

#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "core/rt/Txt.h"
#include "infofile/Info.h"
#include "sys/QOR_U8.h"

#include <mxml.h>
#include <uriparser/Uri.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::vector<tFMU *> FMUs; // the cache, in insertion order; owns the records

const char *systemError()
{
    static char buf[256];
    const char *text = std::strerror(errno);
    snprintf(buf, sizeof buf, "%s", text);
    buf[strcspn(buf, "\r")] = '\0';
    return buf;
}

// <root>/Plugins/<kind> of the first root (the project, then the data pools) holding
// <kind><suffix>; "" when none holds it or the first one that holds it cannot be read.
std::string fmu_search_data_pools(const char *kind, const char *suffix)
{
    char *const *pools = InfoGetDataPools();
    const char *root = SimCore.ProjectDir != nullptr ? SimCore.ProjectDir : "";
    for (int i = 0;; ++i) {
        const std::string base = PathNormalize(PathJoin(3, root, "Plugins", kind));
        const std::string candidate = base + suffix;
        errno = ENOENT; // a path too long to normalise names no file
        if (!base.empty() && QOR_U8_access(candidate.c_str(), R_OK) == 0) return base;
        if (errno != ENOENT) {
            LogWarnF(EC_Init, "Can't access %s\n", candidate.c_str());
            return {};
        }
        fmu_Debug("%s(): No such file '%s'\n", "fmu_search_data_pools", candidate.c_str());
        if (pools == nullptr || pools[i] == nullptr) return {};
        root = pools[i];
    }
}

std::string fileURI(const std::string &path)
{
    std::string uri(8 + 3 * path.size() + 1, '\0');
    if (uriUnixFilenameToUriStringA(path.c_str(), uri.data()) != URI_SUCCESS) return {};
    uri.resize(std::strlen(uri.c_str()));
    return uri;
}

// The modification time of a file that exists; a time that cannot be read is told in the log.
int64_t modTime(const std::string &path)
{
    errno = 0;
    const int64_t t = PathModTime(path.c_str());
    if (t == 0) Log("%s: %s\n", path.c_str(), systemError());
    return t;
}

void xml_report_error(const char *message)
{
    LogErrF(EC_Init, "MXML: '%s'", message);
}

// ---- model description ----

bool isElement(mxml_node_t *n, const char *name)
{
    return mxmlGetType(n) == MXML_ELEMENT && std::strcmp(mxmlGetElement(n), name) == 0;
}
bool isComment(mxml_node_t *n)
{
    return mxmlGetType(n) == MXML_ELEMENT && std::strncmp(mxmlGetElement(n), "!--", 3) == 0;
}
mxml_node_t *child(mxml_node_t *node, const char *name)
{
    for (mxml_node_t *c = node != nullptr ? mxmlGetFirstChild(node) : nullptr; c != nullptr;
         c = mxmlGetNextSibling(c))
        if (isElement(c, name)) return c;
    return nullptr;
}
// The element at a path of element names below node, each a direct child of the one before.
mxml_node_t *childPath(mxml_node_t *node, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        if ((node = child(node, name)) == nullptr) return nullptr;
    return node;
}
// The first element of that name in document order below node.
mxml_node_t *firstElement(mxml_node_t *node, const char *name)
{
    return mxmlFindElement(node, node, name, nullptr, nullptr, MXML_DESCEND);
}
int flag(mxml_node_t *node, const char *attr)
{
    const char *v = mxmlElementGetAttr(node, attr);
    return v != nullptr && std::strcmp(v, "true") == 0;
}
// A number attribute of the model description as its schema types it (FMUType_Float64 for an
// xs:double, an integer type for a whole number), as a whole: "0.5s" is none, nor is "2.5"
// where a whole number is due. def when the attribute is missing. A text that is none is said
// naming element, attribute and value: as an error (false) where the fetch must fail, else as a
// warning with def used (a default experiment's settings, which the run takes only as defaults).
// context names the element's place ("<md>, '<name>'" for a named one), the description's name
// when NULL.
bool number(const tFMU *fmu, mxml_node_t *node, const char *attr, int type, double def, double *v,
            bool required, const char *context = nullptr)
{
    *v = def;
    const char *t = mxmlElementGetAttr(node, attr);
    if (t == nullptr) return true;
    std::string why;
    if (fmu_parse_value(t, type, true, false, v, nullptr, &why) == 0) return true;
    *v = def;
    if (required) {
        LogErrF(EC_Init, "%s: %s attribute %s=\"%s\" %s",
                context != nullptr ? context : fmu_md_shown(fmu), mxmlGetElement(node), attr, t,
                why.c_str());
        return false;
    }
    LogWarnF(EC_Init, "%s: %s attribute %s=\"%s\" %s: %g is used", fmu_md_shown(fmu), mxmlGetElement(node),
             attr, t, why.c_str(), def);
    return true;
}

int missingAttr(const tFMU *fmu, const char *attr)
{
    LogErrF(EC_Init, "%s: Missing attribute '%s'", fmu_md_shown(fmu), attr);
    return -1;
}

int readVariables(tFMU *fmu, mxml_node_t *modelVars)
{
    fmu->vars.reserve(13);
    auto readOne = [&](mxml_node_t *e) {
        std::string context = fmu_md_shown(fmu);
        tFMUVar var;
        if (FMU_Is3x(fmu->fmiVersion) && child(e, "Dimension") != nullptr) {
            // An array would need a quantity and a link of its own for each element, which no
            // part of the program serves: refused here, so that neither the import nor a start
            // runs on with one value where the FMU expects them all.
            std::string dims;
            for (mxml_node_t *d = mxmlGetFirstChild(e); d != nullptr; d = mxmlGetNextSibling(d)) {
                if (!isElement(d, "Dimension")) continue;
                const char *n = mxmlElementGetAttr(d, "start");
                const char *vr = mxmlElementGetAttr(d, "valueReference");
                std::string dim =
                    n != nullptr ? n : "valueReference " + std::string(vr != nullptr ? vr : "?");
                if (n == nullptr &&
                    vr != nullptr) // a structural parameter read before: its name and value
                    for (const tFMUVar &p : fmu->vars)
                        if (std::to_string(p.vr) == vr)
                            dim = p.name + (p.hasStart ? " = " + std::to_string(p.startInt) : "");
                dims += (dims.empty() ? "" : " x ") + dim;
            }
            const char *name = mxmlElementGetAttr(e, "name");
            LogErrF(EC_Init, "%s, '%s': array variable of dimensions %s: arrays are not supported",
                    context.c_str(), name != nullptr ? name : "", dims.c_str());
            return -1;
        }
        if (fmu_get_variable(&var, e, context, fmu) != 0) return -1;
        fmu->vars.push_back(std::move(var));
        return 0;
    };
    if (FMU_Is3x(fmu->fmiVersion)) {
        for (mxml_node_t *c = mxmlGetFirstChild(modelVars); c != nullptr; c = mxmlGetNextSibling(c))
            if (mxmlGetType(c) == MXML_ELEMENT && !isComment(c) && readOne(c) != 0) return -1;
    } else {
        for (mxml_node_t *e = mxmlFindElement(modelVars, modelVars, "ScalarVariable", nullptr,
                                              nullptr, MXML_DESCEND);
             e != nullptr;
             e = mxmlFindElement(e, modelVars, "ScalarVariable", nullptr, nullptr, MXML_DESCEND))
            if (readOne(e) != 0) return -1;
    }

    std::vector<const std::string *> names;
    for (const tFMUVar &v : fmu->vars) names.push_back(&v.name);
    std::sort(names.begin(), names.end(),
              [](const std::string *a, const std::string *b) { return *a < *b; });
    bool duplicate = false;
    for (size_t i = 1; i < names.size(); ++i)
        if (*names[i] == *names[i - 1]) {
            LogErrF(EC_Init,
                    "FMU '%s': ScalarVariable '%s' not unique in file FMU/modelDescription.xml\n",
                    fmu->name.c_str(), names[i]->c_str());
            duplicate = true;
        }
    if (duplicate) return -1;

    // Value references: unique per FMU in FMI 3.0; in FMI 1.0 and 2.0 per type (Enumeration sharing
    // Integer's), where two variables of one reference are aliases of one value. An alias that the
    // program would set twice (two inputs or parameters, or two start values) gives no single
    // value.
    const bool v3 = FMU_Is3x(fmu->fmiVersion), v1 = FMU_Is1x(fmu->fmiVersion);
    auto kind = [v3](int type) {
        return v3 ? 0 : type == FMUType_Enumeration ? FMUType_Integer : type;
    };
    std::vector<const tFMUVar *> byRef;
    for (const tFMUVar &v : fmu->vars) byRef.push_back(&v);
    std::stable_sort(byRef.begin(), byRef.end(), [&](const tFMUVar *a, const tFMUVar *b) {
        return kind(a->type) != kind(b->type) ? kind(a->type) < kind(b->type) : a->vr < b->vr;
    });
    auto settable = [](const tFMUVar *v) {
        return v->varClass == FMUVarClass_Input || v->varClass == FMUVarClass_FixedPar ||
               v->varClass == FMUVarClass_TunablePar;
    };
    for (size_t i = 1; i < byRef.size(); ++i) {
        const tFMUVar *a = byRef[i - 1], *b = byRef[i];
        if (kind(a->type) != kind(b->type) || a->vr != b->vr) continue;
        const bool aliasOk = !v3 && !(settable(a) && settable(b)) &&
                             !(a->hasStart && b->hasStart) && (!v1 || b->isAlias || a->isAlias);
        if (aliasOk) continue;
        LogErrF(EC_Init, "%s: valueReference %u of '%s' already names '%s'%s", fmu_md_shown(fmu),
                b->vr, b->name.c_str(), a->name.c_str(),
                v3   ? " (unique per FMU)"
                : v1 ? " (not marked as its alias)"
                     : " (two values of one alias set)");
        duplicate = true;
    }
    return duplicate ? -1 : 0;
}

// The outputs of the model structure with their dependencies: FMI 2.0 by 1-based index into
// the variables, FMI 3.0 by value reference. An entry that names no variable is warned about
// and left out.
void readModelStructure(tFMU *fmu, mxml_node_t *md)
{
    mxml_node_t *ms = child(md, "ModelStructure");
    if (ms == nullptr || FMU_Is1x(fmu->fmiVersion)) return;
    const int n = (int)fmu->vars.size();
    auto byVr = [&](long vr) {
        for (int i = 0; i < n; ++i)
            if ((long)fmu->vars[i].vr == vr) return i;
        return -1;
    };
    const bool v3 = FMU_Is3x(fmu->fmiVersion);
    mxml_node_t *list = v3 ? ms : child(ms, "Outputs");
    for (mxml_node_t *u = mxmlGetFirstChild(list); u != nullptr; u = mxmlGetNextSibling(u)) {
        if (!isElement(u, v3 ? "Output" : "Unknown")) continue;
        const char *ref = mxmlElementGetAttr(u, v3 ? "valueReference" : "index");
        tFMUOutputDeps out;
        std::vector<long> r, ds;
        const bool refOk = ref != nullptr && fmu_read_uints(ref, r) && r.size() == 1;
        out.var = !refOk ? -1 : v3 ? byVr(r[0]) : (int)r[0] - 1;
        const char *deps = mxmlElementGetAttr(u, "dependencies");
        out.dependenciesKnown = deps != nullptr;
        if (!fmu_read_uints(deps, ds)) {
            LogWarnF(EC_Init, "%s: ModelStructure: output '%s' has dependencies \"%s\" that are no list of %s",
                     fmu_md_shown(fmu), ref != nullptr ? ref : "", deps, v3 ? "value references" : "indices");
            continue;
        }
        bool valid = out.var >= 0 && out.var < n;
        for (long d : ds) {
            const int k = v3 ? byVr(d) : (int)d - 1;
            if (k < 0 || k >= n) valid = false;
            out.dependencies.push_back(k);
        }
        if (!valid) {
            LogWarnF(EC_Init, "%s: ModelStructure: output '%s' names no variable",
                     fmu_md_shown(fmu), ref != nullptr ? ref : "");
            continue;
        }
        fmu->outputs.push_back(std::move(out));
    }
}

int readClocks(tFMU *fmu, mxml_node_t *modelVars)
{
    for (mxml_node_t *e = mxmlFindElement(modelVars, modelVars, "Clock", nullptr, nullptr, MXML_DESCEND);
         e != nullptr; e = mxmlFindElement(e, modelVars, "Clock", nullptr, nullptr, MXML_DESCEND)) {
        tFMUClock c;
        const char *name = mxmlElementGetAttr(e, "name");
        if (name == nullptr) return missingAttr(fmu, "name");
        const char *vr = mxmlElementGetAttr(e, "valueReference");
        if (vr == nullptr) return missingAttr(fmu, "valueReference");
        c.name = name;
        const std::string context = std::string(fmu_md_shown(fmu)) + ", '" + c.name + "'";
        if (!fmu_read_vr(vr, context, &c.vr)) return -1;
        const char *caus = mxmlElementGetAttr(e, "causality");
        const char *iv = mxmlElementGetAttr(e, "intervalVariability");
        if (caus == nullptr || iv == nullptr) return -1;
        if ((c.causality = str2causality(caus, context, fmu->fmiVersion)) == 0) return -1;
        if ((c.intervalVariability = str2interval(iv, context)) == 0) return -1;
        double priority = -1, resolution = 0;
        // a refused attribute names its clock, as the clocks="..." refusal does
        const char *at = context.c_str();
        if (!number(fmu, e, "intervalDecimal", FMUType_Float64, -1, &c.interval, true, at) ||
            !number(fmu, e, "shiftDecimal", FMUType_Float64, -1, &c.shift, true, at) ||
            !number(fmu, e, "priority", FMUType_UInt32, -1, &priority, true, at) ||
            (mxmlElementGetAttr(e, "intervalDecimal") == nullptr &&
             !number(fmu, e, "intervalCounter", FMUType_UInt64, -1, &c.interval, true, at)) ||
            !number(fmu, e, "resolution", FMUType_UInt64, 0, &resolution, true, at))
            return -1;
        c.priority = priority > INT_MAX ? INT_MAX : (int)priority;
        // a resolution beyond an int is kept at the int's bound, as the counter's unit it is
        c.resolution = resolution > INT_MAX ? INT_MAX : (int)resolution;
        const char *clocks = mxmlElementGetAttr(e, "clocks");
        if (!fmu_read_clock_refs(clocks != nullptr ? clocks : "", context, c.clocks, &c.nClocks)) return -1;
        if (c.intervalVariability == FMUInterval_Triggered) {
            c.clockKind = 3;
            if (c.causality == FMUCaus3_Output) fmu->triggeredOutClockVR.push_back(c.vr);
        } else if (c.intervalVariability == FMUInterval_Changing ||
                   c.intervalVariability == FMUInterval_Countdown) {
            c.clockKind = 2;
            fmu->changingClockVR.push_back(c.vr);
        } else {
            c.clockKind = 1;
        }
        fmu->clocks.push_back(std::move(c));
    }
    for (const tFMUVar &v : fmu->vars)
        if (v.intermediateUpdate && v.variability == FMUVar3_Continuous)
            fmu->requiredIntermediateVR.push_back(v.vr);
    for (const std::vector<unsigned> *list :
         {&fmu->triggeredOutClockVR, &fmu->changingClockVR, &fmu->requiredIntermediateVR})
        if ((int)list->size() > FMU_MaxClockRefs) {
            LogErrF(EC_Init, "%s: More than %d value references of one kind of clock or "
                             "intermediate update", fmu_md_shown(fmu), FMU_MaxClockRefs);
            return -1;
        }
    fmu->useEventMode = fmu->hasEventMode && !fmu->clocks.empty();
    return 0;
}

} // namespace

// ---- shared with the other files ----

void fmu_AddCategories(tTxt *list, const char *const *lines)
{
    std::vector<std::string> all;
    for (char *const *l = list->Lines; l != nullptr && *l != nullptr; ++l) all.emplace_back(*l);
    // a line without its comment, as the table reader takes one ("logAll # noisy" names logAll)
    for (const char *const *l = lines; l != nullptr && *l != nullptr; ++l)
        all.push_back(iTextUncommented(*l));
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    Txt_Clear(list);
    for (const std::string &c : all)
        if (!c.empty() && c[0] != '#') Txt_AddLine(list, -1, c.c_str());
}

std::string fmu_binary_platforms(const std::string &fmuDir)
{
    std::vector<std::string> dirs;
    std::error_code ec;
    for (fs::directory_iterator it(fmuDir + "/binaries", ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec)) dirs.push_back("'binaries/" + it->path().filename().string() + "'");
    std::sort(dirs.begin(), dirs.end());
    std::string list;
    for (const std::string &d : dirs) list += (list.empty() ? "" : ", ") + d;
    return list;
}

bool fmu_identifier_is_name(const char *name)
{
    return name != nullptr && name[0] != '\0' && std::strchr(name, '/') == nullptr &&
           std::strchr(name, '\\') == nullptr && std::strstr(name, "..") == nullptr;
}

int fmu_read_model_description(tFMU *fmu)
{
    const char *path = fmu_md_shown(fmu);
    FILE *fp = QOR_U8_fopen(fmu->mdPath.c_str(), "rb");
    if (fp == nullptr) {
        LogErrF(EC_Init, "%s: %s", path, systemError());
        return -1;
    }
    fmu->xml = mxmlLoadFile(nullptr, fp, MXML_OPAQUE_CALLBACK);
    fclose(fp);
    if (fmu->xml == nullptr) {
        LogErrF(EC_Init, "%s: Failed to read XML data", path);
        return -1;
    }
    mxml_node_t *md = child(fmu->xml, "fmiModelDescription");
    if (md == nullptr) {
        // Without an XML declaration the loaded tree is the element itself.
        fmu_Debug("%s: modelDescription.xml lacks XML declaration (<?xml ...>)\n", path);
        mxml_node_t *doc = mxmlNewXML("1.0");
        mxmlAdd(doc, MXML_ADD_AFTER, nullptr, fmu->xml);
        fmu->xml = doc;
        md = child(doc, "fmiModelDescription");
        if (md == nullptr) {
            LogErrF(EC_Init, "%s: Missing fmiModelDescription element", path);
            return -1;
        }
    }

    const char *version = mxmlElementGetAttr(md, "fmiVersion");
    if (version == nullptr) return missingAttr(fmu, "fmiVersion");
    const int code = FMU_Str2FMIVersion(version);
    // "1.0.1" and "2.0.3" are releases of 1.0 and 2.0; "1.7" or "2.5" no version of the standard.
    if ((code == FMI_1_x && std::strncmp(version, "1.0.", 4) != 0) ||
        (code == FMI_2_x && std::strncmp(version, "2.0.", 4) != 0)) {
        LogErrF(EC_Init, "%s: Unsupported fmiVersion '%s' (expected 1.0, 2.0 or 3.0)", path,
                version);
        return -1;
    }
    if (FMU_Is1x(code)) {
        if (childPath(md, {"Implementation", "CoSimulation_StandAlone"}) == nullptr) {
            LogErrF(EC_Init, "%s: Not an FMU of type 'CoSimulation_StandAlone'", path);
            return -1;
        }
    } else if (FMU_Is2x(code) || FMU_Is3x(code)) {
        // An FMI 3.0 FMU may offer Scheduled Execution alone: used through it.
        if (child(md, "CoSimulation") == nullptr && (!FMU_Is3x(code) || child(md, "ScheduledExecution") == nullptr)) {
            LogErrF(EC_Init, "%s: Not an FMU of type 'CoSimulation'", path);
            return -1;
        }
    } else {
        LogErrF(EC_Init, "%s: Unsupported fmiVersion '%s' (expected 1.0, 2.0 or 3.0)\n", path, version);
        return -1;
    }
    fmu->fmiVersion = code;

    const char *guidAttr = FMU_Is3x(code) ? "instantiationToken" : "guid";
    const char *guid = mxmlElementGetAttr(md, guidAttr);
    if (guid == nullptr) return missingAttr(fmu, guidAttr);
    fmu->guid = guid;

    mxml_node_t *interface = md;
    if (FMU_Is2x(code)) {
        interface = child(md, "CoSimulation");
    } else if (FMU_Is3x(code)) {
        mxml_node_t *se = child(md, "ScheduledExecution");
        fmu->scheduledExecution = se != nullptr;
        interface = se != nullptr ? se : child(md, "CoSimulation");
        fmu->canHandleVariableCommunicationStepSize =
            flag(interface, "canHandleVariableCommunicationStepSize");
        fmu->canReturnEarlyAfterIntermediateUpdate =
            flag(interface, "canReturnEarlyAfterIntermediateUpdate");
        fmu->hasEventMode = flag(interface, "hasEventMode");
        double fixed = 0;
        if (!number(fmu, interface, "fixedInternalStepSize", FMUType_Float64, 0, &fixed, false)) return -1;
        fmu->fixedInternalStepSize = std::fabs(fixed) < INT_MAX ? (int)fixed : 0;
        fmu->providesIntermediateUpdate = flag(interface, "providesIntermediateUpdate");
    }
    const char *id = mxmlElementGetAttr(interface, "modelIdentifier");
    if (id == nullptr) return missingAttr(fmu, "modelIdentifier");
    if (!FMU_Is1x(code) && flag(interface, "needsExecutionTool"))
        LogWarnF(EC_Init,
                 "%s: needsExecutionTool=\"true\": the FMU's binary runs only where the tool "
                 "that made it is installed (and licensed); without it its instantiation fails",
                 path);
    fmu->modelIdentifier = id;
    if (FMU_Is1x(code)) {
        if (mxml_node_t *cap =
                childPath(md, {"Implementation", "CoSimulation_StandAlone", "Capabilities"}))
            fmu->canHandleVariableCommunicationStepSize =
                flag(cap, "canHandleVariableCommunicationStepSize");
    } else if (FMU_Is2x(code)) {
        fmu->canHandleVariableCommunicationStepSize =
            flag(interface, "canHandleVariableCommunicationStepSize");
    }

    mxml_node_t *modelVars = firstElement(fmu->xml, "ModelVariables");
    if (modelVars == nullptr || readVariables(fmu, modelVars) != 0) return -1;
    readModelStructure(fmu, md);

    if (FMU_Is3x(code)) {
        if (mxml_node_t *de = firstElement(fmu->xml, "DefaultExperiment")) {
            number(fmu, de, "startTime", FMUType_Float64, -1, &fmu->startTime, false);
            number(fmu, de, "stopTime", FMUType_Float64, 1.7976931348623157e308, &fmu->stopTime, false);
            number(fmu, de, "tolerance", FMUType_Float64, -1, &fmu->tolerance, false);
            number(fmu, de, "stepSize", FMUType_Float64, -1, &fmu->stepSize, false);
        }
        if (readClocks(fmu, modelVars) != 0) return -1;
    }
    return 0;
}

void fmu_free(tFMU *fmu)
{
    if (fmu == nullptr) return;
    if (fmu->pluginfo != nullptr) InfoDelete(fmu->pluginfo);
    if (fmu->xml != nullptr) mxmlDelete(fmu->xml);
    Txt_Delete(fmu->logExcludeCategs);
    FMU_OSMPConn_Free(fmu->osmp);
    delete fmu;
}

void fmu_cache_clear()
{
    for (tFMU *f : FMUs) fmu_free(f);
    FMUs.clear();
    FMUs.shrink_to_fit();
}

void fmu_xml_init()
{
    mxmlSetErrorCallback(xml_report_error);
    FMUs.clear();
    FMUs.reserve(9);
}

// ---- public ----

int FMU_Str2FMIVersion(const char *text)
{
    if (text == nullptr || text[0] == '\0') return FMI_Unknown;
    if (std::strcmp(text, "1.0") == 0) return FMI_1_0;
    if (std::strcmp(text, "1.0.1") == 0) return FMI_1_0_1;
    if (std::strncmp(text, "1.", 2) == 0) return FMI_1_x;
    if (std::strcmp(text, "2.0") == 0) return FMI_2_0;
    if (std::strcmp(text, "2.0.1") == 0) return FMI_2_0_1;
    if (std::strncmp(text, "2.", 2) == 0) return FMI_2_x;
    if (std::strcmp(text, "3.0") == 0) return FMI_3_0;
    return FMI_Unknown;
}

const char *FMU_FMIVersion2Str(int code)
{
    switch (code) {
    case FMI_1_0:
        return "1.0";
    case FMI_1_0_1:
        return "1.0.1";
    case FMI_1_x:
        return "1.x";
    case FMI_2_0:
        return "2.0";
    case FMI_2_0_1:
        return "2.0.1";
    case FMI_2_x:
        return "2.x";
    case FMI_3_0:
        return "3.0";
    default:
        return "unknown";
    }
}

tFMU *FMU_Lookup(int modelClass, const char *kind)
{
    if (kind == nullptr) return nullptr;
    for (tFMU *f : FMUs)
        if (f->modelClass == modelClass && f->name == kind) return f;
    return nullptr;
}

const char *FMU_GetName(const tFMU *fmu)
{
    return fmu->name.c_str();
}
tInfo *FMU_GetPluginfo(const tFMU *fmu)
{
    return fmu->pluginfo;
}
const char *FMU_GetAuxiliaryModel(const tFMU *fmu)
{
    return fmu->hasAuxiliaryModel ? fmu->auxiliaryModel.c_str() : nullptr;
}

const tFMUVar *FMU_LookupVarRef(const tFMU *fmu, int type, unsigned vr)
{
    for (const tFMUVar &v : fmu->vars)
        if (v.vr == vr && (FMU_Is3x(fmu->fmiVersion) || v.type == type)) return &v;
    return nullptr;
}

void FMU_ExplainUnknownKind(const char *kind)
{
    if (kind == nullptr) return;
    for (const tFMU *f : FMUs)
        if (f->name == kind)
            LogErrF(
                EC_Init,
                "FMU '%s': %s names the model class '%s' (key 'Modelclass'): the FMU serves that "
                "class only; import it for the class that names it (vtxfmu import %s.fmu <class>)",
                kind, f->pluginfoPath.c_str(), Model_Class2Str(f->modelClass), kind);
}

tFMU *FMU_Fetch(int modelClass, const char *kind)
{
    if (!fmu_identifier_is_name(kind)) { // a kind that would reach outside Plugins/<kind> is no FMU
        fmu_Debug("FMU_Fetch(): '%s' names no FMU below Plugins\n", kind != nullptr ? kind : "");
        return nullptr;
    }
    const std::string base = fmu_search_data_pools(kind, ".fmu");
    if (base.empty()) return nullptr;
    const std::string pluginDir = PathDirName(base.c_str());
    const std::string uri = fileURI(base);
    if (uri.empty()) {
        LogErrF(EC_Init, "FMU '%s': Failed to convert %s to RFC 3986 URI", kind, base.c_str());
        return nullptr;
    }
    fmu_Debug("fmu_make_fileinfo(): URI='%s'\n", uri.c_str());

    const std::string mdPath = base + "/modelDescription.xml";
    if (!PathIsFile(mdPath.c_str())) {
        LogErrF(EC_Init, "FMU '%s': File '%s' missing, please (re-)import FMU", kind, mdPath.c_str());
        return nullptr;
    }
    const int64_t mdTime = modTime(mdPath);
    if (mdTime == 0) return nullptr;

    const std::string infoBase = fmu_search_data_pools(kind, ".pluginfo");
    const std::string pluginfoPath = infoBase + ".pluginfo";
    if (infoBase.empty() || !PathIsFile(pluginfoPath.c_str())) {
        LogErrF(EC_Init, "FMU '%s': File '%s.pluginfo' missing, please (re-)import FMU", kind, kind);
        return nullptr;
    }
    const int64_t pluginfoTime = modTime(pluginfoPath);
    if (pluginfoTime == 0) return nullptr;

    const int startNo = (int)SimCore.StartNo;
    for (size_t i = 0; i < FMUs.size(); ++i) {
        tFMU *f = FMUs[i];
        if (f->modelClass != modelClass || f->name != kind) continue;
        if (f->startNo == startNo) return f;
        if (f->mdTime >= mdTime && f->pluginDir == pluginDir && f->pluginfoPath == pluginfoPath &&
            f->pluginfoTime >= pluginfoTime) {
            f->startNo = startNo;
            return f;
        }
        fmu_Debug("Modification of FMU '%s' detected\n", kind);
        FMUs[i] = FMUs.back();
        FMUs.pop_back();
        fmu_free(f);
        break;
    }

    auto *fmu = new tFMU;
    fmu->name = kind;
    fmu->mdTime = mdTime;
    fmu->pluginfoTime = pluginfoTime;
    fmu->resourceURI = uri;
    fmu->mdPath = mdPath;
    fmu->pluginfoPath = pluginfoPath;
    fmu->pluginDir = pluginDir;
    auto fail = [&]() -> tFMU * {
        LogErrF(EC_Init, "FMU '%s': Unable to use FMU\n", kind);
        fmu_free(fmu);
        return nullptr;
    };

    // The plug-in info file; syntax errors are reported and what could be read is used.
    fmu->pluginfo = InfoNew();
    if (fmu->pluginfo == nullptr || iRead2(nullptr, fmu->pluginfo, pluginfoPath.c_str(), "") < 0)
        return fail();
    tInfo *pi = fmu->pluginfo;
    if (InfoKeyKind(pi, "FileIdent") != 0 && SimCore_ParseFileIdent(pi, "PlugInfo", 2, 2, nullptr) != 0)
        return fail();
    const char *fmuName = iGetStr(pi, "FMU.Name");
    if (fmuName == nullptr) return fail();
    const std::string declaredName = fmuName;
    const char *declaredGuid = iGetStrOpt(pi, "FMU.GUID", nullptr);
    const std::string guidWanted = declaredGuid != nullptr ? declaredGuid : "";
    const char *className = iGetStrOpt(pi, "Modelclass", nullptr);
    if (className == nullptr) className = iGetStrOpt(pi, "FMU.Modelclass", nullptr);
    if (className == nullptr) {
        iGetStr(pi, "Modelclass"); // reports the missing key
        return fail();
    }
    fmu->modelClass = Model_LookupClass(className);
    if (fmu->modelClass == 0) {
        LogErrF(EC_Init, "%s: Invalid modelclass '%s'\n", pluginfoPath.c_str(), className);
        return fail();
    }

    fmu->initParamStartValues = iGetBoolOpt(pi, "FMU.InitParamStartValues", 1);
    fmu->initParamValuesEarly = iGetBoolOpt(pi, "FMU.InitParamValuesEarly", 0);
    fmu->debugLogging = iGetBoolOpt(pi, "FMU.DebugLogging", 0);

    fmu->logStart = FMU_LoggingStart;
    fmu->logExcludeCategs = Txt_New(0);
    if (fmu->logExcludeCategs == nullptr) return fail();
    fmu_AddCategories(fmu->logExcludeCategs, FMU_LoggingCategs != nullptr ? FMU_LoggingCategs->Lines : nullptr);
    if (InfoKeyKind(pi, "FMU.Logging.ExcludeCategs") == 2) {
        const char **lines = iGetTxtOpt(pi, "FMU.Logging.ExcludeCategs"); // the array is ours
        fmu_AddCategories(fmu->logExcludeCategs, lines);
        free(lines);
    }
    const double start = iGetDblOpt(pi, "FMU.Logging.Start", 0);
    if (start >= 0 && start > fmu->logStart) fmu->logStart = start;
    fmu->nSuppressedLogs = 0;
    for (char **c = fmu->logExcludeCategs->Lines; *c != nullptr; ++c)
        fmu_Debug("FMU '%s': Exclude log category '%s'\n", kind, *c);
    if (fmu->logStart != 0) fmu_Debug("FMU '%s': Logging will start at Time = %g\n", kind, fmu->logStart);

    if (const char *aux = iGetStrOpt(pi, "FMU.AuxiliaryModel", nullptr)) {
        if (aux[0] != '_') {
            LogErrF(EC_Init, "FMU '%s': FMU.AuxiliaryModel: Auxiliary models must start with an "
                             "underscore (_)", kind);
            return fail();
        }
        if (std::strcmp(aux, kind) == 0) {
            LogWarnF(EC_Init, "FMU '%s': FMU.AuxiliaryModel must not reference the FMU itself", kind);
            return fail();
        }
        fmu->auxiliaryModel = aux;
        fmu->hasAuxiliaryModel = 1;
    }

    if (fmu_read_model_description(fmu) != 0) return fail();
    if (fmu_osmp_setup(fmu) != 0) return fail();

    if (declaredName != kind || (declaredGuid != nullptr && guidWanted != fmu->guid))
        LogWarnF(EC_Init, "%s: pluginfo-file from different FMU '%s' (name/GUID mismatch)",
                 pluginfoPath.c_str(), declaredName.c_str());

    // The model identifier names the binary: it must not lead out of the FMU's directory.
    if (!fmu_identifier_is_name(fmu->modelIdentifier.c_str())) {
        LogErrF(EC_Init, "FMU '%s': Invalid modelIdentifier '%s'", kind, fmu->modelIdentifier.c_str());
        return fail();
    }
    fmu->binPath = pluginDir + "/" + kind + "/binaries/" + fmu_platform_dir(fmu->fmiVersion) + "/" +
                   fmu->modelIdentifier + ".so";
    fmu_Debug("FMU binary path: %s, pathend: %s\n", fmu->binPath.c_str(),
              fmu->binPath.c_str() + fmu->binPath.rfind('/'));
    const std::string fmuDir = pluginDir + "/" + kind, platform = fmu_platform_dir(fmu->fmiVersion);
    if (!PathIsDir((fmuDir + "/binaries/" + platform).c_str())) {
        // Built for other platforms only (or a source FMU): said so, with what it was built for.
        const std::string has = fmu_binary_platforms(fmuDir);
        LogErrF(EC_Init,
                "FMU '%s': No binary for this platform: '%s' has no folder 'binaries/%s' (%s); "
                "import the FMU built for %s",
                kind, fmuDir.c_str(), platform.c_str(),
                has.empty() ? "it has no binaries" : ("it has " + has).c_str(), platform.c_str());
        return fail();
    }
    if (!PathIsFile(fmu->binPath.c_str())) {
        LogErrF(EC_Init, "FMU '%s': Platform-specific binary '%s' missing, please (re-)import FMU",
                kind, fmu->binPath.c_str());
        return fail();
    }
    if ((fmu->binTime = modTime(fmu->binPath)) == 0) return fail();

    FMUs.push_back(fmu);
    fmu->startNo = startNo;
    if (fmu->modelClass == modelClass) return fmu;
    // Owners may look a kind up in several classes: the FMU stays cached for its own, and a
    // start that finds the kind nowhere says why (FMU_ExplainUnknownKind).
    fmu_Debug("FMU '%s' modelclass mismatch\n", kind);
    return nullptr;
}
