// Generic plug-ins: the table of plug-ins read from the parameter files at each test-run start,
// kept across test runs by their reload rules, and the place calls of the cycle. Plugins_New
// runs in the test-run start thread; the place calls run in the cycle (or a model's thread) and
// allocate nothing. The table changes only while nCalc is 0, under calcMutex; a place call that
// finds nCalc 0 returns without the lock, so a run without plug-ins takes none in its cycle.
#include "cosim/fmi/Plugins.h"

#include "core/cycle/VKJob.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "cosim/fmi/FMU.h"
#include "cosim/fmi/FMUSlave.h"
#include "infofile/Info.h"

#include <algorithm>
#include <climits>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

enum { ReloadAlways = 0, ReloadSkip = 1, ReloadAuto = 2 };
enum { nFiles = 18 };

const char *const PlaceName[] = {"None", "IO_In", "DM", "VC", "BC", "PTC", "IO_Out", "Private"};
const char *const ReloadName[] = {"Always", "Skip", "Auto"};

// What identifies a file's contents on disk: its name as the handle knows it, its modification
// time in nanoseconds and its size. A file rewritten within one second still counts as changed
// when its time stamp's fraction or its size moved.
struct tFileState {
    std::string name; // remembered path; empty: none
    int64_t modTime;  // [ns since 1970]; 0: unknown
    int64_t size;     // [bytes]; -1: unknown
    int modified;     // changed (or new) at the last look
};

// Job argument block of a plug-in that runs as a parallel job.
struct tPluginJobArgs {
    tPluginCalcFunc calc;
    void *instance;
    double time; // the step handed to Calc [s]
};

struct tPluginInstance {
    std::string name;  // plug-in name = kind name of class Generic
    int absPlace;      // place 1 .. 6
    int localPos;      // below 0: before the writes; 0 and above: after
    int fileIndex;     // parameter file 0 .. 17 that names the plug-in
    int reload;        // ReloadAlways, ReloadSkip, ReloadAuto
    tInfo *handle;     // where the plug-in's keys are read: the parameter file or its own file
    std::string extFile; // the plug-in's own file; empty when the keys are in the parameter file
    tFileState ext;      // change state of extFile
    tModelClassDesc desc; // the kind's operations
    void *instance;       // what New returned; NULL before
    tVKJob *job;          // parallel job, or NULL
    tVKJobCallback *jobCallback;
    tPluginJobArgs *jobArgs;
    uint64_t nFailed;  // Calc failures since the test-run start
    uint64_t nSkipped; // cycles skipped since the test-run start (job not ready)
};

std::vector<tPluginInstance> Table;
std::atomic<int> nCalc{0}; // records the place calls go through
std::mutex calcMutex;
int CalcInAllSimStates = 1;
int Debug;
tFileState FileState[nFiles];

const char *fileName(int i)
{
    static const char *const names[nFiles] = {
        "SimParameters", "TestRun",   "Vehicle",   "Trailer",   "Trailer2",  "Trailer3",
        "Trailer4",      "Trailer5",  "Trailer6",  "Trailer7",  "Trailer8",  "Trailer9",
        "Trailer10",     "Trailer11", "Trailer12", "Trailer13", "Trailer14", "Trailer15"};
    return names[i];
}

tInfo *fileHandle(int i)
{
    if (i == 0) return SimCore.SimParam;
    if (i == 1) return SimCore.TestRunInf;
    if (i == 2) return SimCore.VhclInf;
    return SimCore.TrailerInf[i - 3];
}

#define TRACE(...)                                                                                 \
    do {                                                                                           \
        if (Debug) Log(__VA_ARGS__);                                                               \
    } while (0)

void resetFileState(tFileState &f)
{
    f.name.clear();
    f.modTime = 0;
    f.size = -1;
    f.modified = 0;
}

// Whether the file behind handle changed since the last look (f.modified): a new name, another
// modification time or another size. Paths are compared exactly: two names that differ in case
// are two files here.
void detectChange(tInfo *handle, tFileState &f)
{
    const char *cur = handle != nullptr ? InfoGetFilename(handle) : nullptr;
    if (cur == nullptr || *cur == '\0') {
        const int forgotten = f.name.empty() ? 0 : 1;
        resetFileState(f);
        f.modified = forgotten;
        return;
    }
    const int isNew = f.name != cur;
    if (isNew) f.name = cur;
    struct stat st {};
    int64_t t = 0, size = -1;
    if (stat(cur, &st) == 0) {
        t = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        size = static_cast<int64_t>(st.st_size);
    }
    if (t == f.modTime && size == f.size) {
        f.modified = isNew;
    } else {
        f.modTime = t;
        f.size = size;
        f.modified = 1;
    }
}

std::string prefixOf(const std::string &name)
{
    return "GenericPlugin." + name;
}

int placeOf(const char *s)
{
    for (int p = Plugins_PlaceIn; p <= Plugins_PlaceOut; p++)
        if (strcmp(s, PlaceName[p]) == 0) return p;
    return 0;
}

int reloadOf(const char *s)
{
    for (int r = ReloadAlways; r <= ReloadAuto; r++)
        if (strcmp(s, ReloadName[r]) == 0) return r;
    return -1;
}

// The Reload key of a plug-in as its handle has it now: 1 when it still says "Skip".
int stillSkip(tInfo *handle, const std::string &name)
{
    const char *r = iGetStrOpt(handle, (prefixOf(name) + ".Reload").c_str(), "Always");
    return r != nullptr && strcmp(r, "Skip") == 0;
}

// The job goes first: it may still be running the instance's Calc, and deleting it waits for
// that cycle to end. A job the program's stop left running keeps the instance and its argument
// block: its Calc may still use them.
void deleteInstance(tPluginInstance &p)
{
    if (p.job != nullptr) {
        const bool left = VKJob_Delete(p.job) == 1;
        p.job = nullptr;
        if (left) {
            p.instance = nullptr;
            p.jobCallback = nullptr;
            p.jobArgs = nullptr;
            return;
        }
    }
    if (p.instance != nullptr) {
        TRACE("GenPlugin:     %s.Delete()\n", p.name.c_str());
        if (p.desc.Delete != nullptr) Model_OpAs<void(void *)>(p.desc.Delete)(p.instance);
        p.instance = nullptr;
    }
    p.jobCallback = nullptr;
    delete p.jobArgs;
    p.jobArgs = nullptr;
}

void freeRecord(tPluginInstance &p)
{
    deleteInstance(p);
    if (!p.extFile.empty() && p.handle != nullptr) InfoDelete(p.handle);
    p.handle = nullptr;
}

// Drops the first record of that name; the last record moves into its slot.
void removeRecord(const std::string &name)
{
    for (size_t i = 0; i < Table.size(); i++) {
        if (Table[i].name != name) continue;
        freeRecord(Table[i]);
        if (i + 1 != Table.size()) Table[i] = std::move(Table.back());
        Table.pop_back();
        TRACE("GenPlugin:     %s Removed ()\n", name.c_str());
        return;
    }
    LogErrF(EC_Init, "Internal error, Plugin %s not found", name.c_str());
}

void removeAll()
{
    for (tPluginInstance &p : Table) freeRecord(p);
    Table.clear();
}

// Reads plug-in name of parameter file index: 0, or -1 after logging.
int readPlugin(int index, const std::string &name)
{
    tInfo *file = fileHandle(index);
    const std::string prefix = prefixOf(name);
    tInfo *h = SimCore_GetParamHandle(file, prefix.c_str());
    if (h == nullptr) return -1;
    const bool external = h != file;
    // An external handle is this record's until it is stored.
    auto dropHandle = [&] {
        if (external) InfoDelete(h);
    };
    std::string where = "InfoFile '" + std::string(fileName(index)) + "'";
    if (external) {
        where = "external file";
        int err = 0;
        const char *kind = SimCore_ParseExtFileIdentNoLogErr(h, Model_Class2Str(ModelClass_Generic),
                                                             -1, -1, nullptr, &err);
        if (kind == nullptr || name != kind) {
            LogErrF(EC_Init, "Model %s: External file is for model '%s', external File for Model '%s' needed.",
                    name.c_str(), kind != nullptr ? kind : "", name.c_str());
            dropHandle();
            return -1;
        }
    }

    const std::string placeKey = prefix + ".AbsPlace";
    if (InfoKeyKind(h, placeKey.c_str()) == 2) {
        LogErrF(EC_Init,
                "Model %s: %s is a text; one of IO_In, DM, VC, BC, PTC, IO_Out expected in %s.",
                name.c_str(), placeKey.c_str(), where.c_str());
        dropHandle();
        return -1;
    }
    const char *placeText = iGetStrOpt(h, placeKey.c_str(), nullptr);
    if (placeText == nullptr || *placeText == '\0') {
        LogErrF(EC_Init, "Model %s: Missing parameter %s in %s.", name.c_str(), placeKey.c_str(),
                where.c_str());
        dropHandle();
        return -1;
    }
    const int place = placeOf(placeText);
    if (place == 0) {
        LogErrF(EC_Init,
                "Model %s: %s = %s is not a valid position (IO_In, DM, VC, BC, PTC, IO_Out) in %s.",
                name.c_str(), placeKey.c_str(), placeText, where.c_str());
        dropHandle();
        return -1;
    }
    // A word or a fraction would silently run the plug-in at 0, before the place's own step.
    int localPos = 0;
    if (iGetIntIn(h, (prefix + ".LocalPos").c_str(), 0, INT_MIN, INT_MAX, &localPos) < 0) {
        dropHandle();
        return -1;
    }
    const std::string reloadKey = prefix + ".Reload";
    const char *reloadText = iGetStrOpt(h, reloadKey.c_str(), "Always");
    const int reload = reloadOf(reloadText != nullptr ? reloadText : "");
    if (reload < 0) {
        LogErrF(EC_Init, "Model %s: %s = %s is not a valid option in %s.", name.c_str(),
                reloadKey.c_str(), reloadText != nullptr ? reloadText : "", where.c_str());
        dropHandle();
        return -1;
    }

    for (tPluginInstance &p : Table) {
        if (p.name != name || p.fileIndex != index) continue;
        if (p.reload == ReloadSkip && reload == ReloadSkip) {
            dropHandle(); // the instance continues with the handle it has
            return 0;
        }
        removeRecord(name);
        break;
    }

    const int errors0 = Log_nError;
    const tModelClassDesc *d = Model_Lookup(ModelClass_Generic, name.c_str());
    if (d == nullptr) {
        // An FMU of that name that could not be used said why; it is no unknown model.
        if (Log_nError == errors0) LogErrF(EC_Init, "%s: Unknown model '%s'", "GenericPlugin", name.c_str());
        FMU_ExplainUnknownKind(name.c_str());
        dropHandle();
        return -1;
    }
    tPluginInstance p{};
    p.name = name;
    p.absPlace = place;
    p.localPos = localPos;
    p.fileIndex = index;
    p.reload = reload;
    p.handle = h;
    p.desc = *d;
    resetFileState(p.ext);
    if (external) {
        p.extFile = InfoGetFilename(h) != nullptr ? InfoGetFilename(h) : "";
        detectChange(h, p.ext);
        p.ext.modified = 0;
    }
    Table.push_back(std::move(p));
    return 0;
}

// The first reason to rebuild the table, traced; false when every plug-in may continue.
bool rebuildNeeded()
{
    int nExtChanged = 0;
    for (tPluginInstance &p : Table) {
        if (!p.ext.modified) continue;
        if (p.reload == ReloadSkip) {
            if (stillSkip(p.handle, p.name)) continue;
            TRACE("GenPlugin: Reinit needed because Plugin (%s) isn't Reload_Skip anymore\n", p.name.c_str());
        }
        nExtChanged++;
    }
    if (nExtChanged > 0) {
        TRACE("GenPlugin: Reinit needed because %i Plugins have modified external Files\n", nExtChanged);
        return true;
    }
    for (tPluginInstance &p : Table) {
        if (p.reload != ReloadAlways) continue;
        TRACE("GenPlugin: Reinit needed because at least one Plugin (%s) has Reload_Always\n", p.name.c_str());
        return true;
    }
    for (int i = 0; i < nFiles; i++) {
        if (!FileState[i].modified) continue;
        for (tPluginInstance &p : Table) {
            if (p.fileIndex != i || p.reload != ReloadAuto) continue;
            TRACE("GenPlugin: Reinit needed because Plugin (%s) has Reload_Auto and InfoFile (%s) was modified\n",
                  p.name.c_str(), fileName(i));
            return true;
        }
        tInfo *h = fileHandle(i);
        char **names = h != nullptr ? InfoListKeys(h, "GenericPlugin", 1) : nullptr;
        bool found = false;
        for (char **n = names; n != nullptr && *n != nullptr && !found; ++n) {
            const bool known = std::any_of(Table.begin(), Table.end(),
                                           [&](const tPluginInstance &p) { return p.name == *n; });
            if (!known) {
                TRACE("GenPlugin: Reinit needed because Plugin (%s) is new\n", *n);
                found = true;
            }
        }
        for (tPluginInstance &p : Table) {
            if (found || p.fileIndex != i) continue;
            const bool listed = names != nullptr && InfoTxtContains(names, p.name.c_str());
            if (!listed) {
                TRACE("GenPlugin: Reinit needed because Plugin (%s) isn't included in InfoFile (%s) anymore\n",
                      p.name.c_str(), fileName(i));
                found = true;
            } else if (p.reload == ReloadSkip && p.extFile.empty() && !stillSkip(h, p.name)) {
                TRACE("GenPlugin: Reinit needed because Plugin (%s) isn't Reload_Skip anymore\n", p.name.c_str());
                found = true;
            }
        }
        InfoFreeTxt(names);
        if (found) return true;
    }
    TRACE("GenPlugin: No changes, all Plugins will continue running. No reinit needed.\n");
    return false;
}

int errorExit()
{
    {
        std::lock_guard<std::mutex> lock(calcMutex);
        nCalc = 0;
    }
    removeAll();
    for (tFileState &f : FileState) resetFileState(f);
    return -1;
}

int pluginJobFunc(void *args)
{
    const auto *a = static_cast<const tPluginJobArgs *>(args);
    return a->calc != nullptr ? a->calc(a->instance, a->time) : 0;
}

void *fmu_New(tInfo *inf, const char *kind); // the Generic class proxy's New, below

// New (and the job) of every record without an instance, in calling order: 0, or -1 with the
// instances of this rebuild deleted.
int createInstances()
{
    for (size_t i = 0; i < Table.size(); i++) {
        tPluginInstance &p = Table[i];
        if (p.instance != nullptr) continue;
        TRACE("GenPlugin:     %s.New()\n", p.name.c_str());
        const int errors0 = Log_nError;
        const tModelClassDesc *d = Model_Lookup(ModelClass_Generic, p.name.c_str());
        if (d == nullptr) {
            if (Log_nError == errors0) LogErrF(EC_Init, "GenericPlugin: Unknown model '%s'", p.name.c_str());
            return -1;
        }
        p.desc = *d;
        if (p.desc.New != nullptr)
            p.instance = Model_OpAs<void *(tInfo *, const char *)>(p.desc.New)(p.handle, p.name.c_str());
        if (p.instance == nullptr) {
            for (size_t k = 0; k < i; k++) deleteInstance(Table[k]);
            return -1;
        }
        // A plug-in FMU after the writes of its place writes that place's quantities at once:
        // those writes are over for this cycle.
        if (p.desc.New == Model_Op(fmu_New) && p.localPos >= 0)
            static_cast<tFMUSlave *>(p.instance)->atOncePlace = static_cast<unsigned char>(p.absPlace);
        const std::string prefix = prefixOf(p.name);
        if (VKJob_IsEnabled(p.handle, prefix.c_str())) {
            p.jobArgs = new (std::nothrow)
                tPluginJobArgs{Model_OpAs<int(void *, double)>(p.desc.Calc), p.instance, 0.0};
            if (p.jobArgs != nullptr) p.job = VKJob_New(p.handle, SimCore.DeltaT, prefix.c_str(), nullptr);
            if (p.job != nullptr)
                p.jobCallback = VKJob_AddCallback(p.job, VKJob_Calc, nullptr, pluginJobFunc, p.jobArgs);
            if (p.jobCallback == nullptr) {
                for (tPluginInstance &q : Table) deleteInstance(q);
                return -1;
            }
        }
        if (p.desc.DeclQuants != nullptr) p.desc.DeclQuants(p.instance);
    }
    return 0;
}

bool comparePlugins(const tPluginInstance &a, const tPluginInstance &b)
{
    if (a.absPlace != b.absPlace) return a.absPlace < b.absPlace;
    if (a.localPos != b.localPos) return a.localPos < b.localPos;
    return strcmp(a.name.c_str(), b.name.c_str()) < 0;
}

// One plug-in in the cycle. A failure and a skipped cycle are logged the first time in a test
// run, naming the plug-in; later ones are only counted.
void runPlugin(tPluginInstance &p, double dt)
{
    if (p.job == nullptr) {
        if (p.desc.Calc == nullptr) return;
        if (Model_OpAs<int(void *, double)>(p.desc.Calc)(p.instance, dt) != 0 && p.nFailed++ == 0)
            LogWarnF(EC_General, "GenericPlugin %s: Calc failed at t = %g s (later failures of this run are not logged)",
                     p.name.c_str(), SimCore.Time);
        return;
    }
    int result = 0;
    if (!VKJob_IsReady(p.job, &result)) {
        if (p.nSkipped++ == 0)
            LogWarnF(EC_General, "GenericPlugin %s: job not ready, cycle skipped at t = %g s (later skips of this run are not logged)",
                     p.name.c_str(), SimCore.Time);
        return;
    }
    if (result != 0 && p.nFailed++ == 0)
        LogWarnF(EC_General, "GenericPlugin %s: Calc failed at t = %g s (later failures of this run are not logged)",
                 p.name.c_str(), SimCore.Time);
    p.jobArgs->calc = Model_OpAs<int(void *, double)>(p.desc.Calc);
    p.jobArgs->instance = p.instance;
    p.jobArgs->time = dt;
    VKJob_Continue(p.job, dt);
}

void calcPlace(int place, double dt, bool before, const char *what)
{
    if (!CalcInAllSimStates && SimCore.State != SCState_Simulate) return;
    if (nCalc.load(std::memory_order_acquire) == 0) return;
    std::lock_guard<std::mutex> lock(calcMutex);
    for (int i = 0; i < nCalc; i++) {
        tPluginInstance &p = Table[static_cast<size_t>(i)];
        if (p.absPlace != place || (p.localPos < 0) != before) continue;
        if (Debug && SimCore.State == SCState_Simulate && SimCore.Time == 0)
            Log("GenPlugin: %s(%s) %s.Calc()\n", what, PlaceName[place], p.name.c_str());
        runPlugin(p, dt);
    }
}

// ---- the Generic class proxy: an FMU of Plugins/ as a plug-in ----

void *fmu_New(tInfo *inf, const char *kind)
{
    tFMU *fmu = FMU_LookupFetched(ModelClass_Generic, kind, "GenericPlugin");
    if (fmu == nullptr) return nullptr;
    const std::string prefix = prefixOf(kind);
    return FMUSlave_New(fmu, nullptr, prefix.c_str(), inf, SimCore.DeltaT);
}

int fmu_Calc(void *instance, double dt)
{
    return FMUSlave_Calc(static_cast<tFMUSlave *>(instance), dt, nullptr) == 0 ? 0 : -1;
}

void fmu_Delete(void *instance)
{
    FMUSlave_Delete(static_cast<tFMUSlave *>(instance));
}

} // namespace

int Plugins_Init(void)
{
    // A tool without simulation parameters (vtxfmu) only needs the proxy.
    CalcInAllSimStates =
        SimCore.SimParam != nullptr ? iGetIntOpt(SimCore.SimParam, "GenPlugins.InAllSimStates", 1) : 1;
    removeAll();
    Table.reserve(2);
    nCalc = 0;
    for (tFileState &f : FileState) resetFileState(f);

    tModelClassDesc d{};
    d.New = Model_Op(fmu_New);
    d.Calc = Model_Op(fmu_Calc);
    d.Delete = Model_Op(fmu_Delete);
    FMU_RegisterProxy(ModelClass_Generic, &d);
    FMU_AddConfigStr(ModelClass_Generic, "GenericPlugin.<Modelname>.AbsPlace",
                     "Specifies the place of model invocation, a DVA access point.",
                     "Possible values: IO_In, DM, VC, PTC, IO_Out", nullptr);
    FMU_AddConfigStr(ModelClass_Generic, "GenericPlugin.<Modelname>.LocalPos",
                     "Optional. Specifies the position relative to AbsPlace and the",
                     "order of invocation in case of more than one model at that place.",
                     "If <0, the model will be called BEFORE the access point,",
                     "If >=0,  the model will be called AFTER the access point,", "Default is 0",
                     nullptr);
    FMU_AddConfigStr(ModelClass_Generic, "GenericPlugin.<Modelname>.Reload",
                     "Optional. Specifies if the model is reloaded.",
                     "Possible values: Always, Skip, Auto", "Default is Always.", nullptr);
    return 0;
}

int Plugins_New(void)
{
    TRACE("GenPlugin: Plugins_New()\n");
    Debug = SimCore.SimParam != nullptr ? iGetIntOpt(SimCore.SimParam, "GenPlugins.Debug", 0) : 0;
    for (tPluginInstance &p : Table) {
        if (p.nSkipped > 0 || p.nFailed > 0)
            Log("GenericPlugin %s: %llu cycles skipped and %llu Calc failures in the last test run\n",
                p.name.c_str(), static_cast<unsigned long long>(p.nSkipped),
                static_cast<unsigned long long>(p.nFailed));
        p.nSkipped = 0;
        p.nFailed = 0;
    }

    for (int i = 0; i < nFiles; i++) detectChange(fileHandle(i), FileState[i]);
    for (tPluginInstance &p : Table)
        if (p.extFile.empty()) p.handle = fileHandle(p.fileIndex);
    TRACE("GenPlugin: Info to all usable InfoFiles:\n");
    for (int i = 0; i < nFiles; i++)
        TRACE("GenPlugin: InfoFile '%s' InfPointer %p FName '%s' ModTime %lli modified '%i'\n",
              fileName(i), static_cast<void *>(fileHandle(i)), FileState[i].name.c_str(),
              static_cast<long long>(FileState[i].modTime / 1000000000), FileState[i].modified);

    // Plug-ins with files of their own: a changed file is read again.
    for (tPluginInstance &p : Table) {
        if (p.extFile.empty()) continue;
        detectChange(p.handle, p.ext);
        if (!p.ext.modified) continue;
        tInfo *file = fileHandle(p.fileIndex);
        tInfo *h = SimCore_GetParamHandle(file, prefixOf(p.name).c_str());
        if (h == nullptr) return errorExit();
        // The instance may still read its old handle: it goes with the rebuild below.
        if (h == file) {
            resetFileState(p.ext);
            p.ext.modified = 1;
        } else {
            InfoDelete(h);
        }
    }

    if (!rebuildNeeded()) return 0;

    {
        std::lock_guard<std::mutex> lock(calcMutex);
        nCalc = 0;
    }
    // Records whose own file changed are read anew, from the last to the first.
    for (size_t i = Table.size(); i-- > 0;) {
        if (i >= Table.size() || !Table[i].ext.modified) continue;
        const std::string name = Table[i].name;
        if (readPlugin(Table[i].fileIndex, name) != 0) return errorExit();
    }
    for (tPluginInstance &p : Table)
        if (p.reload == ReloadAlways) deleteInstance(p);
    for (int i = 0; i < nFiles; i++) {
        if (!FileState[i].modified) continue;
        for (size_t k = Table.size(); k-- > 0;) {
            if (Table[k].fileIndex == i && Table[k].reload != ReloadSkip) removeRecord(Table[k].name);
        }
        tInfo *h = fileHandle(i);
        char **names = h != nullptr ? InfoListKeys(h, "GenericPlugin", 1) : nullptr;
        for (size_t k = Table.size(); k-- > 0;) {
            if (Table[k].fileIndex != i) continue;
            if (names != nullptr && InfoTxtContains(names, Table[k].name.c_str())) continue;
            TRACE("GenPlugin: Plugin %s isn't part of the simulation anymore.\n", Table[k].name.c_str());
            removeRecord(Table[k].name);
        }
        int n = 0;
        for (char **nm = names; nm != nullptr && *nm != nullptr; ++nm, ++n) {
            if (readPlugin(i, *nm) != 0) {
                InfoFreeTxt(names);
                return errorExit();
            }
        }
        InfoFreeTxt(names);
        if (n > 0)
            TRACE("GenPlugin: %i Generic Plugins found in InfoFile '%s'.\n", n, fileName(i));
        else
            TRACE("GenPlugin: No Generic Plugins found in InfoFile '%s'.\n", fileName(i));
    }
    TRACE("GenPlugin: A total of %i GenericPlugins found \n", static_cast<int>(Table.size()));
    if (Table.empty()) return 0;

    for (size_t i = 0; i < Table.size(); i++) {
        for (size_t k = i + 1; k < Table.size(); k++) {
            if (Table[i].name != Table[k].name) continue;
            LogErrF(EC_Init, "Model %s: Can only be included once. Included in InfoFile '%s' and '%s'.",
                    Table[i].name.c_str(), fileName(std::min(Table[i].fileIndex, Table[k].fileIndex)),
                    fileName(std::max(Table[i].fileIndex, Table[k].fileIndex)));
            return errorExit();
        }
    }
    std::sort(Table.begin(), Table.end(), comparePlugins);
    TRACE("GenPlugin: Order of all Generic Plugins in this simulation:\n");
    for (const tPluginInstance &p : Table)
        TRACE("GenPlugin: %s DVA %s LocalPos %i reload %i extFile %i file '%s'\n", p.name.c_str(),
              PlaceName[p.absPlace], p.localPos, p.reload, p.extFile.empty() ? 0 : 1,
              fileName(p.fileIndex));
    if (createInstances() != 0) return errorExit();

    std::lock_guard<std::mutex> lock(calcMutex);
    nCalc = static_cast<int>(Table.size());
    return 0;
}

void Plugins_CalcBefore(int place, double dt)
{
    calcPlace(place, dt, true, "Plugins_CalcBefore");
}

void Plugins_CalcAfter(int place, double dt)
{
    calcPlace(place, dt, false, "Plugins_CalcAfter");
}

void Plugins_Cleanup(void)
{
    TRACE("GenPlugin: Plugins_Cleanup()\n");
    {
        std::lock_guard<std::mutex> lock(calcMutex);
        nCalc = 0;
    }
    removeAll();
    Table.shrink_to_fit();
    for (tFileState &f : FileState) resetFileState(f);
}

int Plugins_Count(void)
{
    return nCalc;
}

const char *Plugins_Name(int i)
{
    return i >= 0 && i < nCalc ? Table[static_cast<size_t>(i)].name.c_str() : nullptr;
}

uint64_t Plugins_SkippedCycles(int i)
{
    return i >= 0 && i < nCalc ? Table[static_cast<size_t>(i)].nSkipped : 0;
}

uint64_t Plugins_Failures(int i)
{
    return i >= 0 && i < nCalc ? Table[static_cast<size_t>(i)].nFailed : 0;
}
