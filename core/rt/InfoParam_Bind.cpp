// Parameter-file bindings: per file id the handle a model was built from, its file name and
// modification time, and the model itself, so that a test-run start can tell what changed; and
// the registered parameter vectors read through them. Main or test-run start thread, no locks.
#include "core/rt/InfoParam.h"

#include "core/rt/EnvUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "sys/QOR_U8.h"

// Keeps one slot per parameter file, so that a test-run start can ask whether the file's name,
// time stamp or model parameters changed since it was bound. A reader first binds its handle,
// which grows the table when needed, and then records the model built from it; the change tests
// and key reads find the slot by the flat number of the id. Old handles are marked rather than
// deleted at once, and go at the next purge or when their slot is bound to another handle.
// Registered parameter vectors are read from the bound handles into a spare buffer, and a separate
// switch makes that buffer current.
int _InfoParamDebug;

namespace {

// Modification time in ns since 1970 and size of a file; both 0 and -1 when it cannot be read.
void fileStamp(const char *path, int64_t *ns, int64_t *size)
{
    struct stat st;
    if (QOR_U8_stat(path, &st) != 0) {
        *ns = 0;
        *size = -1;
        return;
    }
    *ns = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
    *size = (int64_t)st.st_size;
}

constexpr const char *NoFile = "(no associated file)"; // InfoGetFilename of a handle without

// All bytes zero means an empty binding, which is why growth can clear new slots with memset and
// the purge can assign a default value. Several bindings may hold the same handle, but at most one
// of them is marked, so that the handle is deleted once.
struct tBinding {
    tInfo *Inf;                  // bound handle, or NULL
    char *FName;                 // copy of the handle's file name when it had one (owned)
    int Marked;                  // 1: the binding owns Inf and deletes it at the next purge
    int64_t ModTime;             // the file's modification time at binding [s since 1970]
    int64_t ModTimeNs;           // the same to the nanosecond, and the file's size: a file
    int64_t Size;                // rewritten within the second of its binding is seen too
    const tModelClassDesc *Desc; // model built from the file (borrowed), or NULL
    void *Instance;              // its instance (borrowed), or NULL
};

tBinding *Bindings; // one per flat number (InfoParam_Id2No)
int nBindings;

tInfoParamEntry **Params; // registered parameters in registration order (owned)
int nParams;
int maxParams;

constexpr int InitialParams = 13;

// Outdated keys; a row is checked once per test run (its stamp keeps the run it was checked
// in). Rows of kind "one past the last kind of its type" apply to every file and are checked
// at every binding.
struct tOutlawedKey {
    int Kind;
    int Type;
    const char *Key;
    int64_t Stamp;
};

// The row with a NULL key ends the table, and the loops over it stop there, so new rows belong
// before it. The table is not const because the stamps are written during checks.
tOutlawedKey OutlawedKeys[] = {
    {0, InfoParam_FileType_Global, "RTExpr_CompatVK10", 0},
    {2, InfoParam_FileType_Global, "Driver.RoadMarkerOnPath", 0},
    {0, InfoParam_FileType_Global, "Steering.Pfeffer.CompatMode", 0},
    {2, InfoParam_FileType_Global, "Driver.CheckIFData", 0},
    {2, InfoParam_FileType_Global, "Driver.Vehicle.Izz", 0},
    {2, InfoParam_FileType_Global, "Driver.Vehicle.MinStartPos", 0},
    {2, InfoParam_FileType_Global, "Driver.Learn.nEngine.Driver.Junction.No", 0},
    {2, InfoParam_FileType_Global, "Driver.Learn.nEngine.Driver.Junction.LapDriving", 0},
    {2, InfoParam_FileType_Global, "Driver.Learn.nEngine.Driver.Junction.Dir", 0},
    {2, InfoParam_FileType_Global, "Driver.Learn.nEngine.Driver.Junction.s_in", 0},
    {2, InfoParam_FileType_Global, "Driver.Learn.nEngine.Driver.Junction.s_out", 0},
    {2, InfoParam_FileType_Global, "_test1", 0},
    {InfoParam_nGlobalKinds, InfoParam_FileType_Global, "_test2", 0},
    {0, 0, nullptr, 0},
};

// The marker kinds are 26 for global, 2046 for trailer and 1157 for vehicle files (1000 + 157).
// They lie just past the real ranges and so cannot equal the kind of an existing file. The caller
// skips the type comparison too for such a row, so a global one also covers vehicle and trailer
// files.
bool appliesToEveryFile(const tOutlawedKey &row)
{
    return (row.Type == InfoParam_FileType_Global && row.Kind == InfoParam_nGlobalKinds) ||
           (row.Type == InfoParam_FileType_Trailer &&
            row.Kind == InfoParam_TrailerKind0 + InfoParam_nTrailerKinds) ||
           (row.Type == InfoParam_FileType_Vhcl &&
            row.Kind == InfoParam_VhclKind0 + InfoParam_nVhclKinds);
}

void trace(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void trace(const char *fmt, ...)
{
    // The switch is tested only here, so the arguments of a trace call, nameOf() included, are
    // evaluated even when tracing is off.
    if (!_InfoParamDebug) return;
    va_list ap;
    va_start(ap, fmt);
    LogVariadic(0, 0, fmt, ap);
    va_end(ap);
}

struct tFileName {
    char s[InfoParam_FileNameSize];
};

// Returns the buffer by value, so several names can be used in one expression. The text lives only
// until the end of the full expression that calls this: pass nameOf(id).s straight on and don't
// store the pointer.
tFileName nameOf(int id)
{
    tFileName n;
    InfoParam_FileId2Str(n.s, id);
    return n;
}

// NULL for an id that takes no part in the bindings and also for a trailer whose slot the table
// has not grown to yet. The pointer holds only until the next growBindings(), which may move the
// table.
tBinding *bindingOf(int id)
{
    int n = InfoParam_Id2No(id);
    return n >= 0 && n < nBindings ? &Bindings[n] : nullptr;
}

// Grows the table to n bindings; new ones are empty. False when memory runs out.
bool growBindings(int n)
{
    auto *b = static_cast<tBinding *>(realloc(Bindings, sizeof(tBinding) * n));
    if (b == nullptr) return false;
    // realloc leaves the added part undefined, and a stray pointer there would later be freed or
    // deleted. nBindings must still hold the old count at this point.
    memset(b + nBindings, 0, sizeof(tBinding) * (n - nBindings));
    Bindings = b;
    nBindings = n;
    return true;
}

bool initBindings()
{
    if (!growBindings(InfoParam_nBaseBindings)) {
        LogErrF(EC_Init, "InfoParam_Init() - Memory allocation failed.");
        return false;
    }
    trace("InfoParam_InitBindings() sizeof=%d\n", static_cast<int>(sizeof(tBinding) * nBindings));
    return true;
}

// Deletes a handle that a binding owned. Other bindings that hold the same handle unmarked
// must not hand it out afterwards.
void deleteOwnedHandle(tInfo *inf)
{
    // Clears every slot holding the handle, the marked one included, before the handle goes. File
    // names and times stay, so those slots can still be tested for changes.
    for (int i = 0; i < nBindings; i++) {
        if (Bindings[i].Inf != inf) continue;
        Bindings[i].Inf = nullptr;
        Bindings[i].Marked = 0;
    }
    InfoDelete(inf);
}

// Reports outdated keys in a newly bound handle, once per test run for file-specific keys.
void checkOutlawedKeys(int id, tInfo *inf)
{
    const int64_t run = SimCore.TestRunStartTime;
    const int type = InfoParam_FileId2Type(id);
    const int kind = InfoParam_FileId2Kind(id);
    for (tOutlawedKey *row = OutlawedKeys; row->Key != nullptr; row++) {
        bool every = appliesToEveryFile(*row);
        if (!every && (row->Kind != kind || row->Type != type)) continue;
        if (row->Stamp == run) break;
        trace("InfoParam_Bind(): check outdated key '%s', file id %d\n", row->Key, id);
        // A key that is found is only reported: it stays in the handle and the binding still
        // succeeds.
        if (inf != nullptr && InfoKeyKind(inf, row->Key) != 0)
            LogErrF(EC_Init, "Please remove outdated parameter '%s' from Info File '%s'", row->Key,
                    nameOf(id).s);
        if (!every) row->Stamp = run;
    }
}

double *copyOf(const double *v, int n)
{
    // Asks for at least one element, because malloc(0) may return NULL, which the callers would
    // take for lack of memory.
    auto *c = static_cast<double *>(malloc(sizeof(double) * std::max(n, 1)));
    if (c != nullptr && n > 0) memcpy(c, v, sizeof(double) * n);
    return c;
}

// Vehicle kinds whose ParamsChanged sits in slot 9 (the power-train group).
bool isPTSlot9Kind(int kind)
{
    return kind == 1080 || kind == 1081 || (kind >= 1098 && kind <= 1122) || kind == 1136 ||
           kind == 1137 || kind == 1155;
}

} // namespace

// ---- set-up and clean-up ----

void InfoParam_Init()
{
    // A second call starts over: marked handles, file names and registered entries of the earlier
    // set-up are released before the tables are created again.
    if (Bindings != nullptr || Params != nullptr) InfoParam_Cleanup();
    trace("InfoParam_Init()\n");
    // Outdated keys are first checked in the first test run after the start.
    for (tOutlawedKey *row = OutlawedKeys; row->Key != nullptr; row++) row->Stamp = 0;
    initBindings();
    Params = static_cast<tInfoParamEntry **>(malloc(sizeof(*Params) * InitialParams));
    // If the allocation failed, the capacity is 0 and InfoParam_Register() tries to create the
    // list itself.
    maxParams = Params != nullptr ? InitialParams : 0;
    nParams = 0;
    trace("InfoParam_InitRegistered() Params=%p\n", static_cast<void *>(Params));
}

void InfoParam_Cleanup()
{
    trace("InfoParam_Cleanup()\n");
    InfoParam_CleanupRegistered();
    // Must come before the table is freed, since the purge walks it to delete marked handles and
    // free the file names. Handles that are not marked are left to their owner.
    InfoParam_PurgeBindings();
    free(Bindings);
    Bindings = nullptr;
    nBindings = 0;
}

// ---- bindings ----

int InfoParam_Bind(int id, tInfo *inf)
{
    int n = InfoParam_Id2No(id);
    if (Bindings == nullptr && !initBindings()) return -1;
    // Trailer slots are added one trailer at a time, 46 per step. Number 300, for instance, takes
    // the table from 183 over 229 and 275 to 321. A negative number skips the loop and is refused
    // below.
    while (n >= nBindings) {
        if (!growBindings(nBindings + InfoParam_nTrailerKinds)) {
            LogErrF(EC_Init, "InfoParam_Bind(): Memory reallocation for file id %d failed.", id);
            return -1;
        }
    }
    // Looked up only after the growth, which may have moved the table.
    tBinding *b = bindingOf(id);
    if (b == nullptr) {
        LogErrF(EC_Init, "InfoParam_Bind(): Invalid file id %d", id);
        return -1;
    }
    tFileName name = nameOf(id);
    trace("InfoParam_Bind(%s, inf=%p)\n", name.s, static_cast<void *>(inf));

    // Only a marked handle is deleted here; an unmarked one is merely replaced and stays with its
    // owner. Binding the same handle again keeps it alive and takes its mark off in this slot.
    if (b->Inf != nullptr && b->Marked && b->Inf != inf) deleteOwnedHandle(b->Inf);
    b->Inf = inf;
    b->Marked = 0;
    if (inf == nullptr) return 0;

    InfoAddToCategory(inf, name.s);
    const char *fname = InfoGetFilename(inf);
    if (fname != nullptr && strcmp(fname, NoFile) != 0) {
        // The copy is made before the old name is freed, so that without memory the old name and
        // its stamps stay together as a consistent set.
        char *copy = strdup(fname);
        if (copy != nullptr) {
            free(b->FName);
            b->FName = copy;
            b->ModTime = PathModTime(fname);
            fileStamp(fname, &b->ModTimeNs, &b->Size);
        }
    }
    checkOutlawedKeys(id, inf);
    return 0;
}

void InfoParam_GetModelDescr(int id, const tModelClassDesc *desc, void *instance)
{
    tBinding *b = bindingOf(id);
    if (b == nullptr) {
        LogErrF(EC_Init, "InfoParam_GetModelDescr(): Invalid file id %d", id);
        return;
    }
    // Nothing is copied, so both must stay valid until they are replaced or the bindings are
    // purged. InfoParam_Bind() does not reset them: record the new model after each rebuild, or
    // the change test would still ask the old one. A trailer must be bound first, as the table is
    // not grown here.
    b->Desc = desc;
    b->Instance = instance;
}

void InfoParam_MarkForDeletion(int id)
{
    tBinding *b = bindingOf(id);
    if (b == nullptr || b->Inf == nullptr) return;
    bool ownedElsewhere = false;
    // A handle bound to several ids, such as one file serving two roles, gets its mark from the
    // first call only. Marking it twice would make the purge delete it twice.
    for (int i = 0; i < nBindings; i++)
        if (&Bindings[i] != b && Bindings[i].Inf == b->Inf && Bindings[i].Marked)
            ownedElsewhere = true;
    b->Marked = !ownedElsewhere;
    trace("InfoParam_MarkForDeletion(%s): %s\n", nameOf(id).s,
          ownedElsewhere ? "ignored (already marked for other id)" : "marked");
}

void InfoParam_PurgeBindings()
{
    trace("InfoParam_PurgeBindings()\n");
    for (int i = 0; i < nBindings; i++) {
        tBinding &b = Bindings[i];
        // Only the pointer value is tested in unmarked slots, so a slot sharing a handle that was
        // deleted earlier in this loop does no harm.
        if (b.Inf != nullptr && b.Marked) InfoDelete(b.Inf);
        free(b.FName);
        b = tBinding{};
    }
}

tInfo *InfoParam_GetInf(int id)
{
    tBinding *b = bindingOf(id);
    return b != nullptr ? b->Inf : nullptr;
}

int InfoParam_CheckModFName(int id, const char *fname)
{
    tBinding *b = bindingOf(id);
    if (b == nullptr) {
        LogErrF(EC_Init, "InfoParam_CheckModFName(): Invalid file id %d", id);
        return -1;
    }
    if (fname != nullptr && strcmp(fname, NoFile) != 0)
        return b->FName == nullptr || !PathIsSameFile(b->FName, fname);
    // No file is expected now, so a recorded name alone counts as a change.
    return b->FName != nullptr;
}

int InfoParam_CheckModTime(int id)
{
    tBinding *b = bindingOf(id);
    if (b == nullptr) {
        LogErrF(EC_Init, "InfoParam_CheckModTime(): Invalid file id %d", id);
        return -1;
    }
    if (b->FName == nullptr) return 0;
    int64_t ns, size;
    fileStamp(b->FName, &ns, &size);
    // A file bound at 10.2 s and rewritten at 10.7 s has the same whole second but differs in
    // nanoseconds. A file that has since vanished gives time 0 and size -1 and so counts as
    // changed too.
    return PathModTime(b->FName) != b->ModTime || ns != b->ModTimeNs || size != b->Size;
}

int InfoParam_CheckParamsChanged(int id)
{
    tBinding *b = bindingOf(id);
    if (b == nullptr) {
        LogErrF(EC_Init, "InfoParam_CheckParamsChanged(): Invalid file id %d", id);
        return -1;
    }
    if (b->Desc == nullptr || b->Instance == nullptr) return 0;

    const int kind = InfoParam_FileId2Kind(id);
    tModelParamsChangedFunc op;
    // Picks the function that answers for this kind; some kinds have a fixed answer and ask no
    // model. Among vehicle files, 1006 uses the steering slot, 1100 lies within 1098..1122 and
    // uses the power-train slot, and 1050 uses the general one.
    switch (InfoParam_FileId2Type(id)) {
    case InfoParam_FileType_Global:
        if (kind == 4) return 0; // Road
        if (kind != 3) return 1; // only the environment's model is asked
        op = b->Desc->ParamsChanged;
        break;
    case InfoParam_FileType_Trailer:
        if (kind == InfoParam_TrailerKind0) return 1; // Trailer
        op = b->Desc->ParamsChanged;
        break;
    case InfoParam_FileType_Vhcl:
        if (kind == 1000 || kind == 1001 || kind == 1152) return 1;
        if (kind == 1006)
            op = b->Desc->Steer_ParamsChanged;
        else if (isPTSlot9Kind(kind))
            op = b->Desc->PT_ParamsChanged;
        else
            op = b->Desc->ParamsChanged;
        break;
    default:
        return 1;
    }
    // A model without such a function cannot be asked and counts as changed.
    return op != nullptr ? op(b->Instance) : 1;
}

double *InfoParam_ReadKey(int id, const char *key, int veclen, const double *def)
{
    double *vec = nullptr;
    tBinding *b = bindingOf(id);
    tInfo *inf = b != nullptr ? b->Inf : nullptr;
    if (b == nullptr) {
        LogErrF(EC_Init, "InfoParam_ReadKey(): Invalid file id %d", id);
    } else if (inf == nullptr) {
        trace("bd->Inf == NULL: defvec=%p\n", static_cast<const void *>(def));
        if (def != nullptr)
            vec = copyOf(def, veclen);
        else
            LogErrF(EC_Init, "Parameters for '%s' (%d) not available, key '%s'", nameOf(id).s, id,
                    key);
    } else {
        int rows = 0;
        // The array may hold more than veclen values; it is then returned whole, and
        // InfoParam_Read() copies only what it needs.
        vec = InfoGetTable(inf, key, 1, &rows);
        if (vec == nullptr) {
            if (def != nullptr)
                vec = copyOf(def, veclen);
            else
                LogErrF(EC_Init, "%s '%s', file '%s'", InfoStrError(), key, InfoGetFilename(inf));
        } else if (rows < veclen) {
            if (def != nullptr) {
                auto *v = static_cast<double *>(realloc(vec, sizeof(double) * veclen));
                // With veclen 5 and 3 values in the file, def[3] and def[4] fill the tail, so def
                // must have veclen elements.
                if (v != nullptr) std::copy(def + rows, def + veclen, v + rows);
                trace("realloc vec=%p defvec=%p\n", static_cast<void *>(v),
                      static_cast<const void *>(def));
                // A failed realloc leaves the old array allocated.
                if (v == nullptr) free(vec);
                vec = v;
            } else {
                LogErrF(EC_Init, "%s '%s', file '%s'", "Too few elements", key,
                        InfoGetFilename(inf));
                free(vec);
                vec = nullptr;
            }
        }
    }
    if (vec == nullptr)
        trace("InfoParam_ReadKey(%s inf=%p, %s) failed\n", nameOf(id).s, static_cast<void *>(inf),
              key);
    return vec;
}

// ---- registered parameters ----

tInfoParamEntry *InfoParam_Create(int id, const char *key, int veclen, const double *def,
                                  int defcount)
{
    if (veclen < 0) veclen = 0;
    if (def == nullptr) defcount = 0;
    trace("InfoParam_Create(fileid=%s, '%s', veclen=%d, defcount=%d)\n", nameOf(id).s, key, veclen,
          defcount);

    auto *p = static_cast<tInfoParamEntry *>(calloc(1, sizeof(tInfoParamEntry)));
    auto *block =
        static_cast<double *>(calloc(3 * static_cast<size_t>(std::max(veclen, 1)), sizeof(double)));
    char *k = strdup(key != nullptr ? key : "");
    if (p == nullptr || block == nullptr || k == nullptr) {
        free(p);
        free(block);
        free(k);
        return nullptr;
    }
    p->FileId = id;
    p->Key = k;
    p->VecLen = veclen;
    // One block holds all three vectors. With veclen 4, the values take elements 0..3 and 4..7 and
    // the defaults 8..11. Only Val[0] may therefore be freed.
    p->Val[0] = block;
    p->Val[1] = block + veclen;
    p->DefVec = block + 2 * veclen;

    // With veclen 4, the single default 3 gives 3 3 3 3, while the two defaults 3 and 7 give 3 7 0
    // 0.
    if (defcount == 1)
        std::fill(p->DefVec, p->DefVec + veclen, def[0]);
    else if (defcount != 0) // the defaults given; elements beyond them stay 0
        std::copy(def, def + std::clamp(defcount, 0, veclen), p->DefVec);
    p->DefRef = defcount != 0 ? p->DefVec : nullptr;
    // Both vectors start with the defaults, so the entry can be used before its first read.
    std::copy(p->DefVec, p->DefVec + veclen, p->Val[0]);
    std::copy(p->DefVec, p->DefVec + veclen, p->Val[1]);
    return p;
}

// For entries that were not registered. The list keeps the pointer of a registered one and
// destroys it itself, so calling this as well would free it twice.
void InfoParam_Destroy(tInfoParamEntry *p)
{
    trace("InfoParam_Destroy()\n");
    if (p == nullptr) return;
    free(p->Key);
    free(p->Val[0]); // the start of the block of all three vectors
    free(p);
}

int InfoParam_Register(tInfoParamEntry *p)
{
    trace("InfoParam_Register(%s)\n", p->Key);
    if (nParams == maxParams) {
        int n = maxParams > 0 ? 2 * maxParams : InitialParams;
        // The result goes to a local first, so a failed growth leaves the list intact. With Params
        // NULL, after a clean-up, this creates a new list; later it doubles from 13 to 26 to 52.
        // Duplicates are not detected: an entry registered twice would be switched back and later
        // freed twice.
        auto *a = static_cast<tInfoParamEntry **>(realloc(Params, sizeof(*Params) * n));
        if (a == nullptr) return -1;
        Params = a;
        maxParams = n;
    }
    Params[nParams++] = p;
    return 0;
}

double *InfoParam_GetVec(tInfoParamEntry *p, int *veclen)
{
    if (veclen != nullptr) *veclen = p->VecLen;
    // Fetch the pointer again after InfoParam_SwitchValues(): the old one then points to the spare
    // vector, which the next InfoParam_ReadRegistered() overwrites.
    return p->Val[p->iCur];
}

void InfoParam_SetVec(tInfoParamEntry *p, const double *values, int other)
{
    double *dst = p->Val[other ? 1 - p->iCur : p->iCur];
    std::copy(values, values + p->VecLen, dst);
}

int InfoParam_Read(tInfoParamEntry *p, int other)
{
    const int vi = other ? 1 - p->iCur : p->iCur;
    double *vec = InfoParam_ReadKey(p->FileId, p->Key, p->VecLen, p->DefRef);
    if (vec == nullptr) {
        // Reached for an entry without defaults when the key is unreadable or too short; DefVec is
        // then all 0, so the vector never keeps values of an earlier read.
        std::copy(p->DefVec, p->DefVec + p->VecLen, p->Val[vi]);
        trace("InfoParam_Read(%s, %s, vi=%d) failed\n", nameOf(p->FileId).s, p->Key, vi);
        return -1;
    }
    std::copy(vec, vec + p->VecLen, p->Val[vi]);
    free(vec);
    trace("InfoParam_Read(%s, %s, vi=%d) succeeded\n", nameOf(p->FileId).s, p->Key, vi);
    return 0;
}

int InfoParam_ReadRegistered()
{
    trace("InfoParam_ReadRegistered() Params=%p\n", static_cast<void *>(Params));
    int rv = 0;
    // Goes on after a failure, so every spare vector is filled afresh. The current values stay
    // untouched, and the caller can decide by the result whether to switch.
    for (int i = 0; i < nParams; i++)
        if (InfoParam_Read(Params[i], 1) != 0) rv = -1;
    return rv;
}

void InfoParam_SwitchValues()
{
    trace("InfoParam_SwitchValues() Params=%p\n", static_cast<void *>(Params));
    // Only the index flips. Without a fresh read before it, the switch brings back whatever the
    // spare vectors last held.
    for (int i = 0; i < nParams; i++) Params[i]->iCur = 1 - Params[i]->iCur;
}

void InfoParam_CleanupRegistered()
{
    trace("InfoParam_CleanupRegistered() Params=%p\n", static_cast<void *>(Params));
    for (int i = 0; i < nParams; i++) InfoParam_Destroy(Params[i]);
    free(Params);
    Params = nullptr;
    nParams = 0;
    maxParams = 0;
}
