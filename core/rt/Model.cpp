// Model class registry: per class a list of registered kinds, newest first, filled at start-up
// and only read afterwards (no locks), with an index by name beside it that leads to the
// newest entry of a name and from there along that name's own entries, newest first. Look-ups
// fall back to the FMU layer's proxies; the configuration export lists every class's kinds.
#include "core/rt/Model.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Model_Internal.h"
#include "core/rt/Log.h"
#include "core/rt/SysTime.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace {

constexpr int KindNameMax = 127; // longest kind name a look-up can parse

const char *const ClassNames[ModelClass_Last + 1] = {
    nullptr,
    "Environment",
    "PTEngineCU",
    "PTEngine",
    "PTMotorCU",
    "PTMotor",
    "PTTransmCU",
    "PTClutch",
    "PTGearBox",
    "PTDriveLine",
    "PTDriveLineXWD",
    "PowerTrain",
    "PowerTrainXWD",
    "PTControl",
    "PTControlOSM",
    "PTGenCoupling",
    "PTBatteryCU",
    "PTInverter",
    "PTBattery",
    "PTPowerSupply",
    "UniversalMC",
    "Steering",
    "Tire",
    "TireCPMod",
    "Aero",
    "Susp_FrcSystem",
    "Susp_SpringSystem",
    "Susp_Spring",
    "Susp_ParasiticEffects",
    "Susp_TopMount",
    "Susp_DamperSystem",
    "Susp_Damper",
    "Susp_BufferSystem",
    "Susp_Buffer",
    "Susp_StabiSystem",
    "Susp_Stabi",
    "SuspControl",
    "SuspExtFrcs",
    "SuspEF_Spring",
    "SuspEF_Damper",
    "SuspEF_Buffer",
    "SuspEF_Stabi",
    "MCycleSuspFront",
    "MCycleSuspRear",
    "MCycleSuspFrcEl",
    "UserDriver",
    "VehicleControl",
    "VhclOperator",
    "SelectorCtrlMapping",
    "Brake",
    "HydBrakeSystem",
    "HydBrakeControl",
    "AirBrakeSystem",
    "AirBrakeControl",
    "SuspKnC",
    "SuspKnC_Kin",
    "SuspKnC_Com",
    "Vehicle",
    "Generic",
    "TrfFollow",
    "TrfLaneChange",
};

tModelClassEntry *ModelClasses[ModelClass_Last + 1]; // list heads; index 0 stays empty
// Per class the newest entry of each name, sorted by name (strcmp). The entries of one name
// keep the class list's order, so a walk along them meets what a walk along the class list
// would.
using tNameIndex = std::vector<tModelClassEntry *>;
tNameIndex NewestOfName[ModelClass_Last + 1];

// Where name is or belongs in the class's index.
tNameIndex::iterator placeOf(tNameIndex &index, const char *name)
{
    return std::lower_bound(
        index.begin(), index.end(), name,
        [](const tModelClassEntry *e, const char *n) { return strcmp(e->name, n) < 0; });
}

// The entry at that place of the index when it has the name, else NULL.
tModelClassEntry *namedAt(const tNameIndex &index, tNameIndex::iterator at, const char *name)
{
    return at != index.end() && strcmp((*at)->name, name) == 0 ? *at : nullptr;
}

char ClassNameBuf[32]; // name of a number outside 1..60

bool validClass(long c)
{
    return c >= 1 && c <= ModelClass_Last;
}

int registerKind(int modelClass, const char *kind, const tModelClassDesc *desc, int origin)
{
    if (!validClass(modelClass)) {
        LogErrF(EC_Init, "Model_Register(): Unsupported model class '%s'/%u for model '%s'",
                Model_Class2Str(static_cast<unsigned>(modelClass)),
                static_cast<unsigned>(modelClass), kind != nullptr ? kind : "");
        return -2;
    }
    const char *cname = ClassNames[modelClass];
    // A name that no look-up can parse back would sit in the list unreachable.
    size_t len = kind != nullptr ? strlen(kind) : 0;
    if (len == 0 || len > KindNameMax) {
        LogErrF(EC_Init,
                "Model_Register(): %s model name '%.40s' is empty or longer than %d "
                "characters",
                cname, kind != nullptr ? kind : "", KindNameMax);
        return -3;
    }

    int hi = desc->VersionId > 0 ? desc->VersionId : 1;
    int lo = desc->CompatVersionId > 0 ? desc->CompatVersionId : hi;

    tNameIndex &index = NewestOfName[modelClass];
    auto place = placeOf(index, kind);
    tModelClassEntry *newest = namedAt(index, place, kind);
    for (const tModelClassEntry *e = newest; e != nullptr; e = e->olderOfName) {
        int elo = e->desc.CompatVersionId, ehi = e->desc.VersionId;
        if ((elo <= lo && lo <= ehi) || (elo <= hi && hi <= ehi)) {
            LogErrF(EC_General,
                    "Model_Register(): %s model '%s' already registered, tried to register "
                    "version %d/%d, found %d/%d",
                    cname, kind, hi, lo, ehi, elo);
            return -4;
        }
    }

    auto *e = static_cast<tModelClassEntry *>(malloc(sizeof(tModelClassEntry)));
    char *name = strdup(kind);
    // A new name's place in the index is made before anything is linked, so that running out
    // of memory leaves neither a half-stored entry nor a place without one.
    bool indexed = newest != nullptr;
    if (e != nullptr && name != nullptr && !indexed) {
        e->name = name;
        try {
            place = index.insert(place, e);
            indexed = true;
        } catch (...) {
        }
    }
    if (e == nullptr || name == nullptr || !indexed) {
        free(e);
        free(name);
        LogErrF(EC_Init, "Model_Register(): %s model '%s': out of memory", cname, kind);
        return -1;
    }
    e->name = name;
    e->origin = origin;
    e->desc = *desc;
    e->desc.VersionId = hi;
    e->desc.CompatVersionId = lo;
    e->next = ModelClasses[modelClass];
    ModelClasses[modelClass] = e;
    e->olderOfName = newest;
    *place = e;

    if (e->desc.DeclQuants != nullptr) e->desc.DeclQuants(nullptr);
    return 0;
}

// The kind name and an optional version (0 when missing). False when no name can be read, the
// name is longer than a look-up parses or the word after it is no version.
bool parseKindText(const char *kindText, char (&name)[KindNameMax + 1], int *version)
{
    const char *s = kindText;
    while (isspace(static_cast<unsigned char>(*s))) s++;
    const char *n = s;
    while (*s != '\0' && !isspace(static_cast<unsigned char>(*s))) s++;
    size_t len = static_cast<size_t>(s - n);
    if (len == 0 || len > KindNameMax) return false;
    memcpy(name, n, len);
    name[len] = '\0';

    *version = 0;
    return model_VersionWord(s, version) >= 0;
}

} // namespace

int model_VersionWord(const char *s, int *v)
{
    while (isspace(static_cast<unsigned char>(*s))) s++;
    const char *w = s;
    while (*s != '\0' && !isspace(static_cast<unsigned char>(*s))) s++;
    const std::string word(w, s);
    long n = 0;
    const int r = iWordWhole(word.c_str(), INT_MIN, INT_MAX, &n);
    if (r == 0) return 0; // nothing, a comment or a word that is no number at all
    if (r != 1) return -1;
    *v = static_cast<int>(n);
    return 1;
}

namespace {

void freeEntries()
{
    for (tNameIndex &index : NewestOfName) index = {};
    for (tModelClassEntry *&head : ModelClasses) {
        while (head != nullptr) {
            tModelClassEntry *e = head;
            head = e->next;
            free(e->name);
            free(e);
        }
    }
}

} // namespace

tModelFMU Model_FMU;

int Model_Init()
{
    freeEntries(); // nothing at start-up; a second start must not leak the first's entries
    if (Model_FMU.FMU_Init) Model_FMU.FMU_Init();
    return 0;
}

void Model_Cleanup()
{
    if (Model_FMU.FMU_Cleanup) Model_FMU.FMU_Cleanup();
    freeEntries();
}

int Model_Register(int modelClass, const char *kind, const tModelClassDesc *desc)
{
    return registerKind(modelClass, kind, desc, ModelOrigin_User);
}

int Model_RegisterQOR(int modelClass, const char *kind, const tModelClassDesc *desc)
{
    return registerKind(modelClass, kind, desc, ModelOrigin_QOR);
}

int Model_RegisterQORv(int modelClass, const char *kind, const tModelClassDesc *desc)
{
    return registerKind(modelClass, kind, desc, ModelOrigin_QORv);
}

int Model_RegisterQOROnce(int modelClass, const char *kind, const tModelClassDesc *desc,
                          int versioned)
{
    const tModelClassDesc *known = Model_Lookup(modelClass, kind);
    if (known != nullptr && known->New == desc->New && known->Calc == desc->Calc) return 0;
    return versioned ? Model_RegisterQORv(modelClass, kind, desc)
                     : Model_RegisterQOR(modelClass, kind, desc);
}

const tModelClassDesc *Model_Lookup2(int modelClass, const char *kindText, int *origin)
{
    char name[KindNameMax + 1];
    int version;
    if (kindText == nullptr || !parseKindText(kindText, name, &version)) return nullptr;
    if (!validClass(modelClass)) return nullptr;

    tNameIndex &index = NewestOfName[modelClass];
    for (tModelClassEntry *e = namedAt(index, placeOf(index, name), name); e != nullptr;
         e = e->olderOfName) {
        if (version != 0 && (version < e->desc.CompatVersionId || version > e->desc.VersionId))
            continue;
        if (origin != nullptr) *origin = e->origin;
        return &e->desc;
    }

    const tModelClassDesc *proxy =
        Model_FMU.FMU_LookupProxy
            ? Model_FMU.FMU_LookupProxy(static_cast<unsigned>(modelClass), name)
            : nullptr;
    if (proxy != nullptr && origin != nullptr) *origin = ModelOrigin_User;
    return proxy;
}

const tModelClassDesc *Model_Lookup(int modelClass, const char *kindText)
{
    return Model_Lookup2(modelClass, kindText, nullptr);
}

const tModelClassDesc *Model_Lookup_Log(int modelClass, const char *prefix, const char *kindText,
                                        int version, int *origin, tInfo *inf,
                                        const char *kindKey)
{
    const tModelClassDesc *desc = Model_Lookup2(modelClass, kindText, origin);
    if (desc == nullptr) Model_LogUnknownKind(inf, kindKey, prefix, kindText, version);
    return desc;
}

void Model_LogUnknownKind(tInfo *inf, const char *kindKey, const char *prefix, const char *kind,
                          int version)
{
    if (prefix == nullptr) prefix = "";
    if (kind == nullptr) kind = "";
    if (inf == nullptr || kindKey == nullptr) {
        LogErrF(EC_Init, "%s: Unknown kind '%s', version %d", prefix, kind, version);
        if (Model_FMU.FMU_ExplainUnknownKind) Model_FMU.FMU_ExplainUnknownKind(kind);
        return;
    }
    const char *file = iGetFilename(inf);
    LogErrF(EC_Init, "%s: Unknown kind '%s', version %d, key '%s', file '%s'", prefix, kind,
            version, kindKey, file != nullptr ? file : "");
    if (Model_FMU.FMU_ExplainUnknownKind) Model_FMU.FMU_ExplainUnknownKind(kind);
}

int Model_LookupClass(const char *name)
{
    if (name == nullptr) return 0;
    for (int c = 1; c <= ModelClass_Last; c++)
        if (strcmp(ClassNames[c], name) == 0) return c;
    return 0;
}

const char *Model_Class2Str(unsigned modelClass)
{
    if (modelClass >= 1 && modelClass <= ModelClass_Last) return ClassNames[modelClass];
    snprintf(ClassNameBuf, sizeof ClassNameBuf, "ModelClass_%u", modelClass);
    return ClassNameBuf;
}

void Model_ExportConfig(tInfo *inf)
{
    std::vector<std::string> lines;
    std::vector<const char *> txt;
    for (int c = 1; c <= ModelClass_Last; c++) {
        lines.clear();
        for (const tModelClassEntry *e = ModelClasses[c]; e != nullptr; e = e->next) {
            char line[KindNameMax + 64];
            snprintf(line, sizeof line, "%-20s\tv%d (compat. v%d)", e->name, e->desc.VersionId,
                     e->desc.CompatVersionId);
            lines.emplace_back(line);
        }
        txt.clear();
        for (const std::string &l : lines) txt.push_back(l.c_str());
        txt.push_back(nullptr);

        char key[64];
        snprintf(key, sizeof key, "%s.Models", ClassNames[c]);
        InfoSetTxt(inf, key, txt.data());
    }
}

int ParamsChanged_IgnoreCheck(void *instance)
{
    (void)instance;
    return 0;
}

// ---- plug-in steps under way ----

namespace {

// A few slots, taken by a step from the first free one: steps of plug-ins on the model jobs'
// threads may run at once.
struct tStepMark {
    std::atomic<const void *> Who{nullptr};
    std::atomic<const char *(*)(const void *)> NameOf{nullptr};
    std::atomic<double> Since{0.0};
};
constexpr int nStepMarks = 16;
tStepMark StepMarks[nStepMarks];

// The longest step that ended on the thread since the thread last asked (its plug-in, seconds),
// and what its last question found.
struct tStepLongest {
    const void *Who = nullptr;
    const char *(*NameOf)(const void *) = nullptr;
    double Seconds = 0.0;
};
thread_local tStepLongest Longest, LongestAsked;

} // namespace

int Model_StepBegin(const void *who, const char *(*nameOf)(const void *who))
{
    if (who == nullptr) return -1;
    for (int i = 0; i < nStepMarks; i++) {
        const void *free = nullptr;
        if (!StepMarks[i].Who.compare_exchange_strong(free, who)) continue;
        StepMarks[i].NameOf.store(nameOf, std::memory_order_relaxed);
        StepMarks[i].Since.store(SysGetTime(), std::memory_order_release);
        return i;
    }
    return -1;
}

void Model_StepEnd(int mark)
{
    if (mark < 0 || mark >= nStepMarks) return;
    tStepMark &m = StepMarks[mark];
    const double took = SysGetTime() - m.Since.load(std::memory_order_relaxed);
    if (took > Longest.Seconds)
        Longest = {m.Who.load(std::memory_order_relaxed), m.NameOf.load(std::memory_order_relaxed), took};
    m.Who.store(nullptr, std::memory_order_release);
}

double Model_StepLongest(void)
{
    LongestAsked = Longest;
    Longest = {};
    return LongestAsked.Seconds;
}

const char *Model_StepLongestName(void)
{
    return LongestAsked.NameOf != nullptr && LongestAsked.Who != nullptr ? LongestAsked.NameOf(LongestAsked.Who)
                                                                          : nullptr;
}

const char *Model_StepHeld(double *seconds)
{
    const char *name = nullptr;
    double oldest = 0.0;
    for (tStepMark &m : StepMarks) {
        const void *who = m.Who.load(std::memory_order_acquire);
        if (who == nullptr) continue;
        const double since = m.Since.load(std::memory_order_acquire);
        const char *(*nameOf)(const void *) = m.NameOf.load(std::memory_order_relaxed);
        if (name != nullptr && since >= oldest) continue;
        const char *n = nameOf != nullptr ? nameOf(who) : nullptr;
        name = n != nullptr ? n : "?";
        oldest = since;
    }
    if (seconds != nullptr) *seconds = name != nullptr ? SysGetTime() - oldest : 0.0;
    return name;
}
