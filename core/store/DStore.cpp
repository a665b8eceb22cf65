// Result storage: the file objects and their configuration, the completion of a quantity
// selection (column order, record size, sharing of the results buffer) and the sampling into
// the channels' ring buffers, which runs in the simulation cycle and allocates nothing.
// Saves and the writer thread are in DStore_Save.cpp, the formats in DStore_Erg/Ascii.cpp.
#include "core/store/DStore_Internal.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SysTime.h"
#include "core/rt/Txt.h"
#include "core/rt/VKThread.h"
#include "core/store/Mdf.h"
#include "infofile/Info.h"
#include "sys/QORUtils.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <new>
#include <string>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

tDStoreModule DStoreMod = {
    0.0,                        // DeltaT
    0.0,                        // StartTime
    SysGetTime1970,             // GetTime1970
    DSTORE_DEFAULT_MAXFILESIZE, // MaxFileSize_B
    DSTORE_DEFAULT_WRITESIZE,   // WriteSize_B
    DSTORE_DEFAULT_WRITEDELAY,  // WriteTaskDelay_us
    {},                         // ToolID
    {},                         // ToolVersion
    0,                          // MultiThreaded
    nullptr,                    // GlobalFNameFunc
    {},                         // Files
    0,                          // nFiles
    nullptr,                    // FilesLock
    0,                          // WriteThreadActive
    {},                         // ActiveFiles
    0,                          // nActiveFiles
    0                           // nMaxSizeReached
};
int _DStoreDebug = 0;

namespace {

// Record builders by format, resolved by index so that sampling needs no switch.
typedef void (*tBuildFunc)(const tDStoreChannel *ch, char *p);
const tBuildFunc Builders[4] = {DStoreBuildBinary, DStoreBuildFortran, DStoreBuildAscii,
                                DStoreBuildBinary};

void replaceText(char **dst, const char *src)
{
    if (src == nullptr) return;
    free(*dst);
    *dst = strdup(src);
}

void freeGroupLists(tDStoreChannel *ch)
{
    free(ch->GroupLists[0]); // one array, the other groups are slices of it
    for (void **&g : ch->GroupLists) g = nullptr;
}

void freeToolChannel(tDStoreChannel *ch)
{
    free(ch->WriteList);
    freeGroupLists(ch);
    free(ch->SourceName);
    free(ch->SourcePath);
    free(ch->SourceComment);
    if (ch->BufLock != nullptr) VKTh_MutexDestroy(&ch->BufLock);
    memset((void *)ch, 0, sizeof *ch);
}

// Empties a ring (positions and counters).
void resetRing(tDStoreChannel *ch)
{
    ch->BufStart = ch->BufEnd = 0;
    ch->BufStartVec = ch->BufEndVec = 0;
    ch->SavedSize = 0;
    ch->nLost = 0;
}

// Column order of binary records: group, then name in byte order.
int ddictentry_compar(const void *a, const void *b)
{
    const tDDictEntry *ea = *(const tDDictEntry *const *)a;
    const tDDictEntry *eb = *(const tDDictEntry *const *)b;
    int ga = DStoreEntryGroup(ea), gb = DStoreEntryGroup(eb);
    if (ga != gb) return ga < gb ? -1 : 1;
    return strcmp(ea->Name, eb->Name);
}

// Sorts WriteList into column order, drops entries without a column and builds GroupLists.
// 0, or -1 when memory runs out.
int buildGroupLists(tDStoreChannel *ch)
{
    qsort(ch->WriteList, (size_t)ch->nWriteList, sizeof(tDDictEntry *), ddictentry_compar);
    while (ch->nWriteList > 0 && DStoreEntryGroup(ch->WriteList[ch->nWriteList - 1]) > 5)
        ch->nWriteList--;
    void **all = (void **)malloc(sizeof(void *) * (size_t)(ch->nWriteList + DSTORE_NGROUPS));
    if (all == nullptr) return -1;
    void **p = all;
    int i = 0;
    for (int g = 0; g < DSTORE_NGROUPS; g++) {
        ch->GroupLists[g] = p;
        for (; i < ch->nWriteList && DStoreEntryGroup(ch->WriteList[i]) == g; i++)
            *p++ = ch->WriteList[i]->Var;
        *p++ = nullptr;
    }
    return 0;
}

// Drops the oldest record of a full ring (producer side, under BufLock).
inline void dropOldest(tDStoreChannel *ch)
{
    int start = ch->BufStart + ch->VecSize;
    if (start >= ch->BufSize) start = 0;
    dsStore(ch->BufStart, start);
    dsStore(ch->BufStartVec, ch->BufStartVec + 1);
}

// Next end position after one more record.
inline int nextEnd(const tDStoreChannel *ch)
{
    int e = ch->BufEnd + ch->VecSize;
    return e >= ch->BufSize ? 0 : e;
}

// Publishes the record just built at BufEnd.
inline void publish(tDStoreChannel *ch, int e)
{
    dsStore(ch->BufEndVec, ch->BufEndVec + 1);
    dsStore(ch->BufEnd, e);
}

inline bool saving(tDStoreFile *file)
{
    return dsLoad(file->SaveStatus) > DStoreSave_Ready;
}

// One record of a tool channel into its ring. 0, or -1 when a full ring aborted the save.
int putVector(tDStoreFile *file, tDStoreChannel *ch)
{
    int e = nextEnd(ch);
    if (e == dsLoad(ch->BufStart)) {
        if (saving(file)) {
            DStoreSaveEnd(file, 1);
            return -1;
        }
        VKTh_MutexLock(&ch->BufLock);
        dropOldest(ch);
        VKTh_MutexUnlock(&ch->BufLock);
    }
    Builders[file->Format & 3](ch, ch->Buf + ch->BufEnd);
    publish(ch, e);
    if (!DStoreMod.MultiThreaded && saving(file)) DStoreWriteInline(file, ch);
    return 0;
}

bool validChannel(tDStoreFile *file, int channel)
{
    return file != nullptr && channel >= 0 && channel < file->nChannel;
}

} // namespace

// ---- helpers shared by the DStore files ----

char *DStoreAllocRing(int bytes)
{
    char *buf = (char *)calloc(1, (size_t)bytes);
    if (buf == nullptr) return nullptr;
    // A fresh large block is mapped page by page at its first write, at tens of microseconds
    // a record; writing every page here keeps those faults out of the cycle's first pass
    // through the ring. (A memset after malloc would be folded into a calloc by the compiler.)
    QOR_MapPages(buf, (size_t)bytes);
    return buf;
}

#ifdef MADV_POPULATE_WRITE
int DStorePopulateAdvice = MADV_POPULATE_WRITE;
#else
int DStorePopulateAdvice = -1; // headers without it: refused, as by a kernel without it
#endif

namespace {
constexpr size_t kPage = 4096;
// The part of the results buffer mapped at once by the caller (the first cycles' records of the
// first channel, and the check that the kernel maps pages on request); the helper maps the
// rest in steps of the same size, looking between them whether it is to stop.
constexpr size_t kPrefaultStep = 64 * kPage;
} // namespace

namespace {

// Maps [from, to) of buf by madvise(advice), a step at a time while stop (if any) is not set.
// 0, or the errno of the first refusal (EINVAL: a kernel that cannot populate on request).
int prefaultPages(char *buf, size_t from, size_t to, int advice, const std::atomic<bool> *stop)
{
    for (size_t at = from; at < to;) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) return 0;
        const size_t len = std::min(to - at, kPrefaultStep);
        if (madvise(buf + at, len, advice) == 0) {
            at += len;
            continue;
        }
        // EINTR / EAGAIN: interrupted or a page briefly busy, asked again; any other refusal
        // (ENOMEM, ...) ends the mapping here and the writers take the rest's faults.
        if (errno != EINTR && errno != EAGAIN) return errno;
    }
    return 0;
}

void *prefaultThread(void *arg)
{
    auto *t = (tDStorePrefault *)arg;
    pthread_setname_np(pthread_self(), "DStorePrefault"); // named by itself: it may end at once
    prefaultPages(t->Buf, kPrefaultStep, t->Bytes, t->Advice, &t->Stop);
    return nullptr;
}

// The CPUs the process was started on (by whoever started it, e.g. with taskset), taken before
// main runs, while no thread has bound itself yet: a maker bound to one CPU gives its helper the
// rest of these, never a CPU the process was kept off.
struct tStartCpus {
    cpu_set_t Set;
    bool Valid;
    tStartCpus() { Valid = sched_getaffinity(0, sizeof Set, &Set) == 0; }
};
const tStartCpus StartCpus;

// The helper keeps off the CPU its maker runs on, the thread of the start and the cycle: on a
// busy machine the scheduler would otherwise place the new thread beside its maker, and the
// two would take turns on one CPU through the ramp-up. A maker bound to one CPU leaves the
// helper every other one the process was started on. False: no such set to be had. The set is
// given at the helper's creation: placed afterwards, a helper already done (its id then reads
// 0, the caller's own) moved its maker off its CPU instead.
bool makersOtherCpus(cpu_set_t *set)
{
    const int cpu = sched_getcpu();
    if (cpu < 0 || cpu >= CPU_SETSIZE) return false;
    if (pthread_getaffinity_np(pthread_self(), sizeof *set, set) != 0) return false;
    if (CPU_COUNT(set) <= 1) {
        if (!StartCpus.Valid) return false;
        *set = StartCpus.Set;
    }
    CPU_CLR(cpu, set);
    return CPU_COUNT(set) > 0;
}

// Starts the helper off its maker's CPU where it may be, else where the system puts it.
bool startHelper(tDStorePrefault *t)
{
    pthread_attr_t attr;
    cpu_set_t set;
    if (makersOtherCpus(&set) && pthread_attr_init(&attr) == 0) {
        const bool placed = pthread_attr_setaffinity_np(&attr, sizeof set, &set) == 0 &&
                            pthread_create(&t->Thread, &attr, prefaultThread, t) == 0;
        pthread_attr_destroy(&attr);
        if (placed) return true; // a refused set leaves the helper where the system puts it
    }
    return pthread_create(&t->Thread, nullptr, prefaultThread, t) == 0;
}

void unmapResBuf(tDStoreFile *file)
{
    if (file->ResBuf != nullptr) munmap(file->ResBuf, file->ResBufMapped);
    file->ResBuf = nullptr;
    file->ResBufMapped = 0;
}

} // namespace

char *DStoreAllocResBuf(tDStoreFile *file, int bytes)
{
    DStoreFreeResBuf(file);
    if (bytes <= 0) return nullptr;
    // Fresh anonymous memory: zero and page aligned without a byte cleared by us.
    void *m =
        mmap(nullptr, (size_t)bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    char *buf = (char *)m;
    file->ResBuf = buf;
    file->ResBufMapped = (size_t)bytes;
    const size_t first = std::min((size_t)bytes, kPrefaultStep);
    const int advice = DStorePopulateAdvice; // read once: the helper takes it from here
    if (prefaultPages(buf, 0, first, advice, nullptr) == EINVAL) {
        // A kernel that populates nothing on request: every page written here, before the
        // first cycle, so that sampling meets no fault.
        QOR_MapPages(buf, (size_t)bytes);
        return buf;
    }
    if (first == (size_t)bytes) return buf;
    auto *t = new (std::nothrow) tDStorePrefault;
    if (t != nullptr) {
        t->Buf = buf;
        t->Bytes = (size_t)bytes;
        t->Owner = getpid();
        t->Advice = advice;
        if (startHelper(t)) {
            file->Prefault = t;
            return buf;
        }
        delete t;
    }
    prefaultPages(buf, first, (size_t)bytes, advice, nullptr); // no thread to be had: mapped here
    return buf;
}

void DStoreFinishMapping(tDStoreFile *file)
{
    tDStorePrefault *t = file->Prefault;
    if (t == nullptr) return;
    // A forked child has no helper (it stayed in the parent): nothing to join there.
    if (t->Owner == getpid()) pthread_join(t->Thread, nullptr);
    delete t;
    file->Prefault = nullptr;
}

void DStoreFreeResBuf(tDStoreFile *file)
{
    if (file->Prefault != nullptr) file->Prefault->Stop.store(true, std::memory_order_relaxed);
    DStoreFinishMapping(file); // before the pages go: the helper's madvise must not outlive them
    unmapResBuf(file);
}

const char *DStoreFormatName(int format)
{
    switch (format) {
    case DStoreFmt_Erg:
        return "erg";
    case DStoreFmt_Fortran:
        return "fortran";
    case DStoreFmt_Ascii:
        return "ascii";
    case DStoreFmt_Mdf41:
        return "mdf4.1";
    default:
        return "unknown";
    }
}

const char *DStoreFormatExt(int format)
{
    if (format == DStoreFmt_Ascii) return ".dat";
    if (format == DStoreFmt_Mdf41) return ".mf4";
    return ".erg";
}

int DStoreEntryGroup(const tDDictEntry *e)
{
    switch (e->Type) {
    case DDict_LLong:
    case DDict_ULLong:
    case DDict_Long:
    case DDict_ULong:
        return 0;
    case DDict_Double:
        return (e->Flags & DDictFlag_Double4) ? 2 : 1;
    case DDict_Float:
    case DDict_Int:
    case DDict_UInt:
        return 3;
    case DDict_Short:
    case DDict_UShort:
        return 4;
    case DDict_Char:
    case DDict_UChar:
        return 5;
    default:
        return 6;
    }
}

int DStoreEntrySize(const tDDictEntry *e)
{
    if (e->Type < 0 || e->Type >= DDict_nTypes) return 0;
    if (e->Type == DDict_Double && (e->Flags & DDictFlag_Double4)) return 4;
    return (int)DDTypeInfo[e->Type].Size;
}

// ---- set-up and objects ----

int DStoreInit(void)
{
    tDStoreModule &m = DStoreMod;
    m.MultiThreaded = VKTh_AttribGet(VKTh_DStore, VKTh_Attr_MultiThread) != 0;
    if (m.FilesLock != nullptr && !m.WriteThreadActive) VKTh_MutexDestroy(&m.FilesLock);
    if (m.FilesLock == nullptr) VKTh_MutexInit(&m.FilesLock);
    memset(m.Files, 0, sizeof m.Files);
    m.nFiles = 0;
    m.WriteThreadActive = 0;
    memset(m.ActiveFiles, 0, sizeof m.ActiveFiles);
    m.nActiveFiles = 0;
    m.GetTime1970 = SysGetTime1970;
    m.GlobalFNameFunc = nullptr;
    m.DeltaT = 0.0;
    if (_DStoreDebug) Log("DStore: DStoreInit(), MultiThreaded=%d\n", m.MultiThreaded);
    return 0;
}

void DStoreUninit(void)
{
    if (_DStoreDebug) Log("DStore: DStoreUninit()\n");
    // A writer thread that is still running keeps using the lock and the settings; they are left
    // to the process end.
    tDStoreModule &m = DStoreMod;
    if (dsLoad(m.WriteThreadActive)) return;
    if (m.FilesLock != nullptr) VKTh_MutexDestroy(&m.FilesLock);
    // The settings go back to their start values, as for a fresh module; the objects belong to
    // their owners.
    m.DeltaT = 0.0;
    m.StartTime = 0.0;
    m.GetTime1970 = SysGetTime1970;
    m.MaxFileSize_B = DSTORE_DEFAULT_MAXFILESIZE;
    m.WriteSize_B = DSTORE_DEFAULT_WRITESIZE;
    m.WriteTaskDelay_us = DSTORE_DEFAULT_WRITEDELAY;
    memset(m.ToolID, 0, sizeof m.ToolID);
    memset(m.ToolVersion, 0, sizeof m.ToolVersion);
    m.MultiThreaded = 0;
    m.GlobalFNameFunc = nullptr;
    m.nMaxSizeReached = 0;
}

tDStoreFile *DStoreCreate(void)
{
    tDStoreFile *file = (tDStoreFile *)calloc(1, sizeof(tDStoreFile));
    if (file == nullptr) {
        LogErrStr(EC_Init, "DStoreCreate(): out of memory");
        return nullptr;
    }
    file->ResBufSizeReq = DSTORE_DEFAULT_BUFSIZE;
    file->InfoLines = Txt_New(0);
    file->Info = InfoNew();
    VKTh_MutexInit(&file->SaveLock);

    tDStoreModule &m = DStoreMod;
    VKTh_MutexLock(&m.FilesLock);
    bool full = m.nFiles >= DSTORE_MAX_FILES;
    if (!full) m.Files[m.nFiles++] = file;
    VKTh_MutexUnlock(&m.FilesLock);
    if (full) {
        LogErrStr(EC_Init, "DStoreCreate(): Too many files");
        Txt_Delete(file->InfoLines);
        InfoDelete(file->Info);
        VKTh_MutexDestroy(&file->SaveLock);
        free(file);
        return nullptr;
    }
    if (_DStoreDebug) Log("DStore: DStoreCreate() = %p\n", (void *)file);
    return file;
}

void DStoreDelete(tDStoreFile *file)
{
    if (file == nullptr || dsLoad(file->SaveStatus) >= DStoreSave_Open) return;
    if (_DStoreDebug) Log("DStore: DStoreDelete(%p)\n", (void *)file);
    tDStoreModule &m = DStoreMod;
    VKTh_MutexLock(&m.FilesLock);
    for (int i = 0; i < m.nFiles; i++) {
        if (m.Files[i] != file) continue;
        memmove(&m.Files[i], &m.Files[i + 1], sizeof(m.Files[0]) * (size_t)(m.nFiles - i - 1));
        m.Files[--m.nFiles] = nullptr;
        break;
    }
    VKTh_MutexUnlock(&m.FilesLock);

    DStoreRemoveChannels(file);
    DStoreRemoveMSChannels(file);
    DStoreFreeResBuf(file);
    free(file->Path);
    if (file->File != nullptr) fclose(file->File);
    if (file->Mdf != nullptr) mdf_Delete(file->Mdf);
    InfoDelete(file->Info);
    Txt_Delete(file->InfoLines);
    free(file->OpenInfo);
    if (file->SaveLock != nullptr) VKTh_MutexDestroy(&file->SaveLock);
    free(file);
}

int DStoreSetFormat(tDStoreFile *file, const char *text)
{
    file->Format = DStoreFmt_Erg;
    std::string copy = text != nullptr ? text : "", unknown;
    char *state = nullptr;
    for (char *tok = strtok_r(copy.data(), " \t,", &state); tok != nullptr;
         tok = strtok_r(nullptr, " \t,", &state)) {
        if (strcmp(tok, "erg") == 0)
            file->Format = DStoreFmt_Erg;
        else if (strcmp(tok, "fortran") == 0)
            file->Format = DStoreFmt_Fortran;
        else if (strcmp(tok, "ascii") == 0)
            file->Format = DStoreFmt_Ascii;
        else if (strcmp(tok, "mdf4.1") == 0)
            file->Format = DStoreFmt_Mdf41;
        else if (unknown.empty())
            unknown = tok;
    }
    // A misspelt format still stores the results; the log says in which format.
    if (!unknown.empty())
        LogWarnF(EC_General,
                 "DStore.Format: unknown format '%s' (erg, fortran, ascii or mdf4.1): the results "
                 "are written as %s",
                 unknown.c_str(), DStoreFormatName(file->Format));
    if (_DStoreDebug)
        Log("DStore: DStoreSetFormat(%s) = %s\n", text, DStoreFormatName(file->Format));
    if (file->Format != DStoreFmt_Mdf41) {
        for (int i = 0; i < file->nMSChannel; i++) {
            if (file->MSChannels[i] == nullptr) continue;
            LogErrStr(EC_General, "DStore: Wrong file format selected. For storage of measurement "
                                  "data, choose an MDF based file format.");
            return -1;
        }
    }
    return 0;
}

int DStoreSetPath(tDStoreFile *file, const char *path)
{
    if (path == nullptr) {
        LogWarnStr(EC_Init, "DStoreSetPath: argument 'path' must not be NULL!");
        return -1;
    }
    char *copy = strdup(path);
    free(file->Path);
    file->Path = copy;
    snprintf(file->FName, sizeof file->FName, "%s", path);
    file->FNameLen = (int)strlen(file->FName);
    if (_DStoreDebug) Log("DStore: DStoreSetPath(%s)\n", path);
    return file->FNameLen;
}

const char *DStoreGetPath(tDStoreFile *file)
{
    return file->Path;
}

void DStoreSetFileFunc(tDStoreFile *file, tDStoreFNameFunc fn)
{
    if (file != nullptr)
        file->FNameFunc = fn;
    else
        DStoreMod.GlobalFNameFunc = fn;
}

tDStoreFNameFunc DStoreGetFileFunc(tDStoreFile *file)
{
    return file != nullptr ? file->FNameFunc : DStoreMod.GlobalFNameFunc;
}

void DStoreSetBufSize(tDStoreFile *file, int kB)
{
    constexpr int maxKB = INT32_MAX / 1024;
    file->ResBufSizeReq = kB <= 0 ? DSTORE_DEFAULT_BUFSIZE : std::min(kB, maxKB) * 1024;
    if (DStoreMod.MaxFileSize_B < file->ResBufSizeReq) {
        LogWarnStr(EC_Init, "DStore: Maximum file size must not be smaller than Buffer size!");
        dsStore(DStoreMod.nMaxSizeReached, 0);
        dsStore(DStoreMod.MaxFileSize_B, (int64_t)(file->ResBufSizeReq / 1048576) * 1048576);
    }
    if (_DStoreDebug) Log("DStore: DStoreSetBufSize(%d kB)\n", kB);
}

int DStoreGetBufSize(tDStoreFile *file)
{
    return file->ResBufSize / 1024;
}

void DStoreSetDeltaT(double dt)
{
    if (dt <= 0.0) {
        LogErrStr(EC_General, "DStoreSetDeltaT(): Delta_t must be larger than zero!");
        dt = fabs(dt);
    }
    DStoreMod.DeltaT = dt;
}

void DStoreSetStartTime(double t)
{
    DStoreMod.StartTime = t;
}

double DStoreGetStartTime(void)
{
    return DStoreMod.StartTime;
}

tDStoreTimeFunc DStore_SetFct_GetTime1970(tDStoreTimeFunc fn)
{
    tDStoreTimeFunc old = DStoreMod.GetTime1970;
    DStoreMod.GetTime1970 = fn;
    return old;
}

namespace {

// Copies an identifying text of the result files into its buffer; -1 with an error when it is
// empty or does not fit.
int setIdText(char *dst, size_t size, const char *text, const char *what)
{
    size_t n = text != nullptr ? strlen(text) : 0;
    if (n < 1 || n >= size) {
        LogErrF(EC_Init, "DStore: Can't set invalid %s '%s'", what, text ? text : "(null)");
        return -1;
    }
    memcpy(dst, text, n + 1);
    return 0;
}

} // namespace

int DStoreSetToolID(const char *text)
{
    return setIdText(DStoreMod.ToolID, sizeof DStoreMod.ToolID, text, "tool_id");
}

int DStoreSetToolVersion(const char *text)
{
    return setIdText(DStoreMod.ToolVersion, sizeof DStoreMod.ToolVersion, text, "tool_version");
}

void DStoreSetWriteSize(int bytes)
{
    dsStore(DStoreMod.WriteSize_B, bytes); // the writer thread reads it at every chunk
}

void DStoreSetWriteTaskDelay(int us)
{
    dsStore(DStoreMod.WriteTaskDelay_us, us);
}

void DStoreSetMaxFileSize(int64_t MB)
{
    dsStore(DStoreMod.MaxFileSize_B, MB * 1048576);
    dsStore(DStoreMod.nMaxSizeReached, 0);
}

tDStoreEndHook DStoreSetStoreEndHook(tDStoreFile *file, tDStoreEndHook fn)
{
    tDStoreEndHook old = file->StoreEndHook;
    file->StoreEndHook = fn;
    return old;
}

tDStoreInfoEndHook DStoreSetStoreInfoEndHook(tDStoreFile *file, tDStoreInfoEndHook fn)
{
    tDStoreInfoEndHook old = file->StoreInfoEndHook;
    file->StoreInfoEndHook = fn;
    return old;
}

tDStoreToolCloseHook DStoreSetToolCloseHook(tDStoreFile *file, tDStoreToolCloseHook fn)
{
    tDStoreToolCloseHook old = file->ToolCloseHook;
    file->ToolCloseHook = fn;
    return old;
}

tInfo *DStoreGetInfo(tDStoreFile *file)
{
    return file->Info;
}

tInfo *DStoreClearInfo(tDStoreFile *file)
{
    Txt_Clear(file->InfoLines);
    InfoDelete(file->Info);
    file->Info = InfoNew();
    return file->Info;
}

void DStoreAppendInfo(tDStoreFile *file, const char *fmt, ...)
{
    char line[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    Txt_AddLine(file->InfoLines, -1, line);
}

// ---- channels and selection ----

int DStoreAddChannel(tDStoreFile *file, double rate, int flags)
{
    if (_DStoreDebug) Log("DStore: DStoreAddChannel(%g Hz, flags=%d)\n", rate, flags);
    if (file->Format != DStoreFmt_Mdf41 && file->nChannel >= 1) {
        LogErrF(EC_General, "DStore Format '%s' doesn't support multiple channels",
                DStoreFormatName(file->Format));
        return -1;
    }
    if (DStoreMod.DeltaT == 0.0) {
        LogErrStr(EC_General,
                  "Please call DStoreSetDeltaT() before adding any channels to a tDStoreFile !");
        return -1;
    }
    if (file->nChannel >= DSTORE_MAX_CHANNELS) {
        LogErrStr(EC_General, "DStore: Maximum number of channels reached.");
        return -1;
    }
    tDStoreChannel *ch = &file->Channels[file->nChannel];
    memset((void *)ch, 0, sizeof *ch);
    if (VKTh_MutexInit(&ch->BufLock) != 0) return -1;
    ch->Kind = DStoreCh_Tool;
    rate = fabs(rate);
    ch->AutoPut = rate != 0.0;
    if (rate == 0.0) rate = 100.0;
    ch->SamplingRate = rate;
    ch->nth = ch->CountDown = (int)(1.0 / (rate * DStoreMod.DeltaT) + 0.5);
    if ((flags & (DStoreCompr_Zipped | DStoreCompr_Transposed)) && file->Format != DStoreFmt_Mdf41)
        LogWarnF(EC_General, "DStore Format '%s' doesn't support compression.",
                 DStoreFormatName(file->Format));
    ch->CompressFlags = flags & (DStoreCompr_Zipped | DStoreCompr_Transposed);
    ch->SourceType = DSTORE_SOURCE_TOOL;
    return file->nChannel++;
}

void DStoreRemoveChannels(tDStoreFile *file)
{
    // The writer thread reads the channels while a save runs.
    if (dsLoad(file->SaveStatus) >= DStoreSave_Open) return;
    for (int i = 0; i < file->nChannel; i++) freeToolChannel(&file->Channels[i]);
    file->nChannel = 0;
}

int DStoreChannelSetSourceInfo(tDStoreFile *file, int channel, int type, const char *name,
                               const char *path, const char *comment)
{
    if (!validChannel(file, channel)) {
        LogErrStr(EC_General, "DStore: Can't set source info. Invalid handle or channel_id.");
        return -1;
    }
    tDStoreChannel *ch = &file->Channels[channel];
    ch->SourceType = type;
    replaceText(&ch->SourceName, name);
    replaceText(&ch->SourcePath, path);
    replaceText(&ch->SourceComment, comment);
    return 0;
}

int DStoreSelectionComplete(tDStoreFile *file)
{
    if (dsLoad(file->SaveStatus) > DStoreSave_Ready) return -1;
    if (file->nChannel == 0) return -4;

    file->nFile = 0;
    tDStoreChannel *ch = &file->Channels[file->nChannel - 1];
    ch->CountDown = 0;
    ch->SavedSize = 0;
    ch->VecSize = ch->VecSizeNetto = 0;
    free(ch->WriteList);
    ch->WriteList = nullptr;
    ch->nWriteList = 0;
    freeGroupLists(ch);

    int n = 0;
    tDDictEntry **list = DDictGetSelected(&n);
    if (list == nullptr || n < 1) {
        free(list);
        return 1;
    }
    ch->WriteList = list;
    ch->nWriteList = n;

    switch (file->Format) {
    case DStoreFmt_Fortran:
        ch->VecSize = ch->VecSizeNetto = 4 * n + 8;
        break;
    case DStoreFmt_Ascii:
        ch->VecSize = ch->VecSizeNetto = 19 * n + 1;
        break;
    default:
        if (buildGroupLists(ch) != 0) {
            LogErrStr(EC_Init, "DStore: Failed to allocate results buffer, out of memory");
            goto failed;
        }
        for (int i = 0; i < ch->nWriteList; i++)
            ch->VecSizeNetto += DStoreEntrySize(ch->WriteList[i]);
        ch->VecSize = (ch->VecSizeNetto + 7) & ~7;
        break;
    }

    // The results buffer, its pages mapped alongside the rest of the start so that sampling
    // meets no page faults later.
    if (file->ResBufSizeReq <= 0) file->ResBufSizeReq = DSTORE_DEFAULT_BUFSIZE;
    if (file->ResBufSizeReq != file->ResBufSize || file->ResBuf == nullptr) {
        file->ResBuf = DStoreAllocResBuf(file, file->ResBufSizeReq);
        file->ResBufSize = file->ResBuf != nullptr ? file->ResBufSizeReq : 0;
        if (file->ResBuf == nullptr)
            LogErrStr(EC_Init, "DStore: Failed to allocate results buffer, out of memory");
    }
    if (file->ResBuf == nullptr || file->ResBufSize <= 0) {
        LogErrStr(EC_Init, "DStore: No Buffer available.");
        goto failed;
    }

    {
        // Shares of the buffer in proportion to the channels' data rates.
        double rate[DSTORE_MAX_CHANNELS], R = 0.0;
        for (int i = 0; i < file->nChannel; i++) {
            tDStoreChannel *c = &file->Channels[i];
            rate[i] = c->VecSize * c->SamplingRate;
            if (c->VecSize == 0) {
                LogErrF(EC_Init, "DStore: VecSize of Channel %d is zero!", i);
                goto failed;
            }
            R += rate[i];
        }
        if (R <= 0.0) {
            LogErrF(EC_Init, "DStore: Total data rate is %.1f B/s", R);
            goto failed;
        }
        int64_t offset = 0;
        for (int i = 0; i < file->nChannel; i++) {
            tDStoreChannel *c = &file->Channels[i];
            int share = (int)(rate[i] / R * file->ResBufSize);
            c->Buf = file->ResBuf + offset;
            c->BufSize = share - share % c->VecSize;
            offset += share;
            if (c->BufSize / rate[i] < 10.0) {
                int suggest = 8192;
                while (10.0 * R / 1000.0 > suggest && suggest < (INT32_MAX / 2)) suggest *= 2;
                LogErrF(EC_Init,
                        "DStore:\tResults buffer is too small for a data rate of %.1f kB/s.\tSet "
                        "results buffer to at least %d kB.",
                        R / 1000.0, suggest);
                goto failed;
            }
            resetRing(c);
            c->BufVecs = c->BufSize / c->VecSize;
        }
    }

    dsStore(file->SaveStatus, (int)DStoreSave_Ready);
    if (_DStoreDebug)
        Log("DStore: DStoreSelectionComplete(): channel %d, %d quantities, VecSize=%d\n",
            file->nChannel - 1, ch->nWriteList, ch->VecSize);
    if (DStoreMod.WriteSize_B >= 0) {
        if (DStoreMod.WriteSize_B < ch->VecSize) {
            LogErrF(EC_Init,
                    "DStore: VecSize=%d exceeds max. write blocksize (WriteSize_B=%d).\nHint: "
                    "Adjust DStore.WriteSize_B=<value> in Data/SimParameters.",
                    ch->VecSize, DStoreMod.WriteSize_B);
            return -5;
        }
        if (file->Format == DStoreFmt_Erg && DStoreMod.WriteSize_B > DSTORE_ERG_WRITESIZE_MAX) {
            LogErrF(EC_Init,
                    "DStore: WriteSize_B=%d exceeds the limit of 65536 bytes for erg-file "
                    "format.\nHint: Switch to the mdf format.",
                    DStoreMod.WriteSize_B);
            return -5;
        }
    }
    return 0;

failed:
    DStoreFreeResBuf(file);
    file->ResBufSize = 0;
    for (int i = 0; i < file->nChannel; i++) {
        file->Channels[i].Buf = nullptr;
        file->Channels[i].BufSize = file->Channels[i].BufVecs = 0;
        resetRing(&file->Channels[i]);
    }
    dsStore(file->SaveStatus, (int)DStoreSave_None);
    return -3;
}

int DStoreGetChannelCount(tDStoreFile *file)
{
    return file->nChannel;
}

int DStoreGetVecItems(tDStoreFile *file)
{
    int n = 0;
    for (int i = 0; i < file->nChannel; i++) n += file->Channels[i].nWriteList;
    return n;
}

double DStoreGetSamplingRate(tDStoreFile *file, int channel)
{
    if (!validChannel(file, channel)) {
        LogWarnStr(EC_Init, "DStoreGetSamplingRate: No erg or invalid channel_id");
        return -1.0;
    }
    return file->Channels[channel].SamplingRate;
}

// ---- sampling ----

int DStorePutVec(tDStoreFile *file)
{
    int st = dsLoad(file->SaveStatus);
    if (st < DStoreSave_Ready || st > DStoreSave_Write) return 0;
    for (int i = 0; i < file->nChannel; i++) {
        tDStoreChannel *ch = &file->Channels[i];
        if (ch->SourceType != DSTORE_SOURCE_TOOL || ch->nWriteList == 0 || !ch->AutoPut ||
            ch->nth <= 0)
            continue;
        if (--ch->CountDown > 0) continue;
        ch->CountDown = ch->nth;
        if (putVector(file, ch) != 0) return -1;
    }
    return 0;
}

int DStorePutVecNow(tDStoreFile *file, int channel)
{
    if (!validChannel(file, channel)) return -1;
    tDStoreChannel *ch = &file->Channels[channel];
    if (ch->SourceType != DSTORE_SOURCE_TOOL) return -1;
    int st = dsLoad(file->SaveStatus);
    if (st < DStoreSave_Ready || st > DStoreSave_Write || ch->nWriteList == 0) return 0;
    ch->CountDown = ch->nth;
    return putVector(file, ch);
}

int DStoreChannelWrite(tDStoreFile *file, tDStoreChannel *ch, const void *data, int length,
                       int count)
{
    const bool meas = ch->Kind == DStoreCh_Meas;
    const char *rec = (const char *)data;
    for (int i = 0; i < count; i++, rec += length) {
        if (length < ch->VecSizeNetto || length > ch->VecSize || ch->BufSize <= 0) return i;
        int e = nextEnd(ch);
        if (e == dsLoad(ch->BufStart)) {
            if (!meas && saving(file)) {
                DStoreSaveEnd(file, 1);
                return i;
            }
            // The writer holds the lock of a measurement ring while it copies a chunk, so the
            // ring is checked again once the lock is ours.
            VKTh_MutexLock(&ch->BufLock);
            if (e == ch->BufStart) {
                if (meas && saving(file)) {
                    // The dropped record leaves the save: the save's first record moves on by
                    // one (records already written stay counted), and the loss is reported
                    // when the file is closed.
                    if (dsLoad(ch->SavedSize) < dsLoad(ch->nBytesToSave)) ch->nLost++;
                    dropOldest(ch);
                    dsStore(ch->SaveStartVecNo, ch->SaveStartVecNo + 1);
                } else {
                    dropOldest(ch);
                }
            }
            VKTh_MutexUnlock(&ch->BufLock);
        }
        char *p = ch->Buf + ch->BufEnd;
        memcpy(p, rec, (size_t)length);
        if (length < ch->VecSize) memset(p + length, 0, (size_t)(ch->VecSize - length));
        publish(ch, e);
        if (!DStoreMod.MultiThreaded && saving(file)) DStoreWriteInline(file, ch);
    }
    return count;
}

int DStoreWrite(tDStoreFile *file, int channel, const void *data, int length, int count)
{
    if (!validChannel(file, channel)) return -1;
    int st = dsLoad(file->SaveStatus);
    if (st < DStoreSave_Ready || st > DStoreSave_Write) return length * count;
    return DStoreChannelWrite(file, &file->Channels[channel], data, length, count);
}

void DStoreFlush(tDStoreFile *file)
{
    auto flush = [](tDStoreChannel *ch) {
        VKTh_MutexLock(&ch->BufLock);
        dsStore(ch->BufStart, 0);
        dsStore(ch->BufEnd, 0);
        dsStore(ch->BufStartVec, (int64_t)0);
        dsStore(ch->BufEndVec, (int64_t)0);
        VKTh_MutexUnlock(&ch->BufLock);
    };
    for (int i = 0; i < file->nChannel; i++) flush(&file->Channels[i]);
    for (int i = 0; i < file->nMSChannel; i++)
        if (file->MSChannels[i] != nullptr) flush(file->MSChannels[i]);
    if (_DStoreDebug) Log("DStore: DStoreFlush()\n");
}

// ---- status ----

int DStoreActive(tDStoreFile *file)
{
    if (file != nullptr) return dsLoad(file->SaveStatus) > DStoreSave_Ready;
    int active = 0;
    VKTh_MutexLock(&DStoreMod.FilesLock);
    for (int i = 0; i < DStoreMod.nFiles; i++)
        if (dsLoad(DStoreMod.Files[i]->SaveStatus) > DStoreSave_Ready) active = 1;
    VKTh_MutexUnlock(&DStoreMod.FilesLock);
    return active;
}

void DStoreExtSaveStatus(tDStoreFile *file, int64_t *bufSize, int64_t *buffered, int64_t *written,
                         int *rate, int *active)
{
    int64_t held = 0;
    auto count = [&held](tDStoreChannel *ch) {
        if (ch->BufSize > 0)
            held +=
                ((int64_t)dsLoad(ch->BufEnd) - dsLoad(ch->BufStart) + ch->BufSize) % ch->BufSize;
    };
    int r = 0;
    for (int i = 0; i < file->nChannel; i++) {
        count(&file->Channels[i]);
        r = (int)(r + file->Channels[i].VecSize * file->Channels[i].SamplingRate + 0.5);
    }
    for (int i = 0; i < file->nMSChannel; i++)
        if (file->MSChannels[i] != nullptr) count(file->MSChannels[i]);
    if (bufSize) *bufSize = file->ResBufSize;
    if (buffered) *buffered = held;
    if (written) *written = dsLoad(file->nBytesWritten);
    if (rate) *rate = r;
    if (active) *active = dsLoad(file->SaveStatus) > DStoreSave_Ready;
}

int DStoreGetFileCount(tDStoreFile *file)
{
    return file->nFile;
}

void DStoreInfoPrint(tDStoreFile *file)
{
    auto channel = [](const char *what, int i, const tDStoreChannel *ch) {
        int v = ch->VecSize > 0 ? ch->VecSize : 1;
        Log("  %s %d: Buf=%p BufSize=%d (%d vecs) VecSize=%d\n", what, i, (void *)ch->Buf,
            ch->BufSize, ch->BufSize / v, ch->VecSize);
        Log("    SavedSize=%lld (%lld vecs) nBytesToSave=%lld (%lld vecs)\n",
            (long long)ch->SavedSize, (long long)(ch->SavedSize / v), (long long)ch->nBytesToSave,
            (long long)(ch->nBytesToSave / v));
        Log("    BufStartVec=%lld (at %d) BufEndVec=%lld (at %d) SaveStartVecNo=%lld\n",
            (long long)ch->BufStartVec, ch->BufStart, (long long)ch->BufEndVec, ch->BufEnd,
            (long long)ch->SaveStartVecNo);
        Log("    AutoPut=%d nth=%d\n", ch->AutoPut, ch->nth);
    };
    Log("DataStorage:\n");
    Log("  SaveStatus = %d\n", file->SaveStatus);
    for (int i = 0; i < file->nChannel; i++) channel("Channel", i, &file->Channels[i]);
    for (int i = 0; i < file->nMSChannel; i++) {
        if (file->MSChannels[i] == nullptr)
            Log("  MSChannel %d: DELETED\n", i);
        else
            channel("MSChannel", i, file->MSChannels[i]);
    }
    Log("  nFile = %d\n", file->nFile);
    Log("  FName = %s\n", file->FName);
}
