// XCP measurement writer: writers, their streams and file names, the request ring and the
// control thread of kind 7. Locks: CtrlLock over the ring, its counter and the choice of a free
// writer; a writer's lock over its stream slots; a stream's lock over its buffer positions.
// Never two of them at once. Per cycle only xcpstore_Write runs: it copies into the stream's
// preallocated buffer and posts one request without text, so it allocates nothing.
#include "cosim/xcp/XCP_Store.h"

#include "core/rt/EnvUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"
#include "core/rt/VKThread.h"
#include "core/store/DStore.h"
#include "core/store/Mdf.h"
#include "cosim/a2l/a2l.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>
#include <vector>

const char *(*xcpstore_ExpandPath)(const char *, const char *(*)(int, int *)) = nullptr;

namespace {

const char *const DefTemplate = "%o/%r/%p_%m_%d_%c";
const char *const KeepName = "::keep::";

struct tChanBuf {
    int BufSize = 0;
    uint8_t *Buf = nullptr;
    int VecSize = 0, ReqVecSize = 0, nVec = 0;
    // written under Lock; read alone by a write, which must not wait for the lock inline
    std::atomic<int> Usable{0};
    tQORMutex *Lock = nullptr;
    int WPos = 0, RPos = 0;
    // A write request for this stream waits in the ring: the next writes only buffer, so that
    // a burst of records cannot fill the ring, and the thread takes everything buffered.
    std::atomic<int> WritePending{0};
    tChanBuf() = default;
    tChanBuf &operator=(const tChanBuf &o)
    {
        BufSize = o.BufSize;
        Buf = o.Buf;
        VecSize = o.VecSize;
        ReqVecSize = o.ReqVecSize;
        Usable.store(o.Usable.load());
        nVec = o.nVec;
        Lock = o.Lock;
        WPos = o.WPos;
        RPos = o.RPos;
        WritePending.store(o.WritePending.load());
        return *this;
    }
};

// Copies of A2L records that a file's channel refers to until the writer is deleted: the result
// file's channels keep them, and an MDF file of the writer's own knows the conversion blocks it
// wrote by their records' addresses (a copy freed would leave its address to the next, which
// then found the first one's block).
struct tKept {
    tA2L_Measurement *Ms = nullptr;
    tA2L_Characteristic *Ch = nullptr;
    tA2L_CompuMethod *Conv = nullptr;
};

} // namespace

struct tXCPStore {
    int Mode = 0;
    char *Templ = nullptr, *Path = nullptr, *EcuName = nullptr;
    int Counter = 1;
    const char *Tool = nullptr, *ToolVersion = nullptr;
    std::atomic<int> Status{0};
    void *Writer = nullptr; // tDStoreFile (mode 1, not owned) or tMdfFile (mode 0, owned)
    const tA2L *A2l = nullptr;
    double Time = 0;
    std::atomic<void *> Stream[XCPStore_nChannels] = {};
    int InUse[XCPStore_nChannels] = {};
    // reserved by an open whose request still waits in the ring (under Lock)
    int OpenPending[XCPStore_nChannels] = {};
    std::atomic<int> nChan{0}; // grown under Lock by an open; read alone by the control thread
    tQORMutex *Lock = nullptr;
    tChanBuf Ch[XCPStore_nChannels];
    int64_t Created = 0; // creation time, seconds since 1970
    bool SUsed = false;  // the template used %s
    std::vector<tKept> Kept;
    // mode 0: the file is open (set up, not yet ended), and the records written into it; a
    // write may come from the caller or the control thread
    bool FileOpen = false;
    std::atomic<int64_t> nRecords{0};
};

namespace {

enum {
    Req_None = 0, Req_Renew = 1, Req_Setup = 2, Req_Delete = 3, Req_Open = 4, Req_Complete = 5,
    Req_MS = 6, Req_TmpMS = 7, Req_A2L = 8, Req_VecSize = 9, Req_CH = 10, Req_Write = 11,
    Req_Close = 12, Req_Flush = 13, Req_End = 14, Req_Stop = 15
};

// A request owns its texts and records (copies); a write carries none.
struct tReq {
    int Type = Req_None;
    tXCPStore *S = nullptr;
    int Ch = 0;
    int I[5] = {};
    double T = 0;
    char *Text[2] = {};
    tA2L_Measurement *Ms = nullptr;
    tA2L_Characteristic *Chr = nullptr;
    tA2L_CompuMethod *Conv = nullptr;
    const tA2L *A2l = nullptr;
};

enum { RingSize = 128 };

tXCPStore Storage[XCPStore_nMax];
int MultiThreaded = 0;
tReq CtrlBuf[RingSize];
int CtrlBufHead = 0, CtrlBufTail = 0;
tQORMutex *CtrlLock = nullptr;
int CtrlCmdCtr = 0;
std::atomic<int> CtrlThreadActive{0};
tXCPStoreTimeFunc GetTime1970 = nullptr;
std::string PathBuf; // result of xcpstore_GetFile

int64_t now1970()
{
    return GetTime1970 != nullptr ? GetTime1970() : (int64_t)time(nullptr);
}

char *dup(const char *s)
{
    return s != nullptr ? strdup(s) : nullptr;
}

bool valid(const tXCPStore *s)
{
    return s != nullptr && s >= Storage && s < Storage + XCPStore_nMax &&
           s->Status.load(std::memory_order_acquire) != XCPStore_Free;
}

// ---- copies of A2L records ----

tA2L_Measurement *copyMs(const tA2L_Measurement *m)
{
    if (m == nullptr) return nullptr;
    auto *c = (tA2L_Measurement *)malloc(sizeof(tA2L_Measurement));
    if (c == nullptr) return nullptr;
    *c = *m;
    c->Name = dup(m->Name);
    c->LongId = dup(m->LongId);
    // what belongs to the declared quantities and the mappings stays with the project
    c->nDDValue = 0;
    c->DDValue = nullptr;
    c->DDName = nullptr;
    c->nFixedEvent = c->nAvailEvent = c->nDefaultEvent = 0;
    c->FixedEvent = c->AvailEvent = c->DefaultEvent = nullptr;
    c->nMap = 0;
    c->Map = nullptr;
    return c;
}

tA2L_Characteristic *copyCh(const tA2L_Characteristic *m)
{
    if (m == nullptr) return nullptr;
    auto *c = (tA2L_Characteristic *)malloc(sizeof(tA2L_Characteristic));
    if (c == nullptr) return nullptr;
    *c = *m;
    c->Name = dup(m->Name);
    c->LongId = dup(m->LongId);
    c->Deposit = dup(m->Deposit);
    c->SymbolLink = dup(m->SymbolLink);
    c->CalibAccess = dup(m->CalibAccess);
    c->Encoding = dup(m->Encoding);
    c->PhysUnit = dup(m->PhysUnit);
    c->MatrixDim = nullptr;
    if (m->MatrixDim != nullptr && m->nMatrixDim > 0 &&
        (c->MatrixDim = (int *)malloc(sizeof(int) * (size_t)m->nMatrixDim)) != nullptr)
        memcpy(c->MatrixDim, m->MatrixDim, sizeof(int) * (size_t)m->nMatrixDim);
    else
        c->nMatrixDim = 0;
    c->nDDValue = 0;
    c->DDValue = nullptr;
    c->DDName = nullptr;
    c->nMap = 0;
    c->Map = nullptr;
    return c;
}

tA2L_CompuMethod *copyConv(const tA2L_CompuMethod *m)
{
    if (m == nullptr) return nullptr;
    auto *c = (tA2L_CompuMethod *)malloc(sizeof(tA2L_CompuMethod));
    if (c == nullptr) return nullptr;
    *c = *m;
    c->Name = dup(m->Name);
    c->LongId = dup(m->LongId);
    c->Format = dup(m->Format);
    c->Unit = dup(m->Unit);
    c->Formula = dup(m->Formula);
    return c;
}

void freeRecords(tA2L_Measurement *ms, tA2L_Characteristic *ch, tA2L_CompuMethod *conv)
{
    if (ms != nullptr) a2l_FreeMeasurement(ms);
    if (ch != nullptr) a2l_FreeCharacteristic(ch);
    if (conv != nullptr) a2l_FreeCompuMethod(conv);
    free(ms);
    free(ch);
    free(conv);
}

void freeReq(tReq &r)
{
    free(r.Text[0]);
    free(r.Text[1]);
    freeRecords(r.Ms, r.Chr, r.Conv);
    r.Text[0] = r.Text[1] = nullptr;
    r.Ms = nullptr;
    r.Chr = nullptr;
    r.Conv = nullptr;
}

// ---- file names ----

struct tMacroCtx {
    tXCPStore *S;
    char Counter[16], Date[48], Clock[48];
};
tMacroCtx *MacroCtx = nullptr; // the writer whose name is being built (CtrlLock not needed:
                               // names are built under NameLock)
tQORMutex *NameLock = nullptr;

const char *projectName(const tA2L *a)
{
    return a != nullptr && a->Name != nullptr ? a->Name : "ASAP2";
}

const char *moduleName(const tA2L *a)
{
    if (a != nullptr && a->nModule == 1 && a->Module != nullptr && a->Module[0].Name != nullptr)
        return a->Module[0].Name;
    return "DAQ_Data";
}

// The writer's own letters. ECU, project and module names come from parameter and A2L files:
// path separators in them are turned into '_', so that they cannot lead the file elsewhere.
const char *macroValue(int letter, int *sanitise)
{
    tMacroCtx &c = *MacroCtx;
    switch (letter) {
    case 'e':
        *sanitise = 1;
        return c.S->EcuName;
    case 'p':
        *sanitise = 1;
        return projectName(c.S->A2l);
    case 'm':
        *sanitise = 1;
        return moduleName(c.S->A2l);
    case 's':
        c.S->SUsed = true;
        if (c.S->Counter <= 0) return "";
        snprintf(c.Counter, sizeof c.Counter, "%03d", c.S->Counter);
        return c.Counter;
    case 'd':
    case 'c': {
        const time_t t = (time_t)c.S->Created;
        struct tm tm = {};
        localtime_r(&t, &tm);
        snprintf(c.Date, sizeof c.Date, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
        snprintf(c.Clock, sizeof c.Clock, "%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
        return letter == 'd' ? c.Date : c.Clock;
    }
    default:
        return nullptr;
    }
}

const char *mdfExt()
{
    return mdf_GetFileExt(nullptr);
}

// The path from the template; with counter 2 or more and no %s, "_<counter>" before the
// extension, as the result files' series is named.
void buildPath(tXCPStore *s)
{
    tMacroCtx ctx{};
    ctx.S = s;
    VKTh_MutexLock(&NameLock);
    MacroCtx = &ctx;
    s->SUsed = false;
    const char *templ = s->Templ != nullptr ? s->Templ : DefTemplate;
    std::string p;
    if (xcpstore_ExpandPath != nullptr) {
        const char *r = xcpstore_ExpandPath(templ, macroValue);
        p = r != nullptr ? r : "";
    } else if (char *r = DStoreExpandMacros(templ, macroValue)) {
        p = r;
        free(r);
    }
    MacroCtx = nullptr;
    VKTh_MutexUnlock(&NameLock);
    const std::string ext = mdfExt();
    const bool hasExt = p.size() >= ext.size() && strcasecmp(p.c_str() + p.size() - ext.size(), ext.c_str()) == 0;
    const std::string tail = hasExt ? p.substr(p.size() - ext.size()) : ext; // its own case kept
    if (hasExt) p.resize(p.size() - ext.size());
    free(s->Path);
    s->Path = DStoreSeriesName(p.c_str(), tail.c_str(), s->SUsed ? 1 : s->Counter);
}

// The writer's n-th name, as DStoreClaimFile asks for it: the counter in %s or after the name.
const char *seriesPath(void *ctx, int n)
{
    auto *s = (tXCPStore *)ctx;
    s->Counter = n;
    buildPath(s);
    return s->Path;
}

// ---- stream buffers ----

void sizeBuf(tChanBuf &b, int vec)
{
    b.VecSize = vec > 0 ? vec : 1;
    b.nVec = b.Buf != nullptr ? b.BufSize / b.VecSize : 0;
    b.Usable = b.nVec * b.VecSize;
    b.WPos = b.RPos = 0;
}

int buffered(const tChanBuf &b)
{
    if (b.Usable == 0) return 0;
    const int n = b.WPos - b.RPos;
    return n >= 0 ? n : n + b.Usable;
}

int room(const tChanBuf &b)
{
    if (b.Usable == 0) return 0;
    return b.RPos > b.WPos ? b.RPos - b.WPos - 1 : b.Usable - b.WPos + b.RPos - 1;
}

// The caller's side: whole vectors into the ring while they fit; the bytes taken.
int bufferWrite(tChanBuf &b, const uint8_t *data, int length)
{
    VKTh_MutexLock(&b.Lock);
    const int v = b.VecSize > 0 ? b.VecSize : b.ReqVecSize;
    int taken = 0;
    if (v > 0 && b.Usable > 0) {
        for (int k = 0; k < length / v && room(b) >= v; k++) {
            memcpy(b.Buf + b.WPos, data + (size_t)k * v, (size_t)v);
            b.WPos += v;
            if (b.WPos >= b.Usable) b.WPos = 0;
            taken += v;
        }
    }
    VKTh_MutexUnlock(&b.Lock);
    return taken;
}

// The thread's side: up to n vectors from the ring into the stream (n < 0: all buffered). The
// positions are read and moved under the lock once; the caller only writes into the free room,
// which never reaches the vectors taken here.
void drain(tXCPStore *s, int ch, int n)
{
    tChanBuf &b = s->Ch[ch];
    auto *stream = (tMdfStream *)s->Stream[ch].load(std::memory_order_acquire);
    VKTh_MutexLock(&b.Lock);
    const int v = b.VecSize, usable = b.Usable;
    int pos = b.RPos;
    int have = v > 0 ? buffered(b) / v : 0;
    VKTh_MutexUnlock(&b.Lock);
    if (n >= 0 && have > n) have = n;
    for (int k = 0; k < have; k++) {
        if (stream != nullptr && mdf_StreamWrite(stream, b.Buf + pos, v, 1) > 0) s->nRecords++;
        pos += v;
        if (pos >= usable) pos = 0;
    }
    if (have == 0) return;
    VKTh_MutexLock(&b.Lock);
    if (b.Usable == usable) b.RPos = pos; // not emptied by a renewal meanwhile
    VKTh_MutexUnlock(&b.Lock);
}

// ---- the work of the requests ----

tDStoreFile *dstore(tXCPStore *s)
{
    return (tDStoreFile *)s->Writer;
}

bool chanValid(tXCPStore *s, int ch)
{
    return ch >= 0 && ch < s->nChan && s->Stream[ch].load(std::memory_order_acquire) != nullptr;
}

void keep(tXCPStore *s, tReq &r)
{
    s->Kept.push_back({r.Ms, r.Chr, r.Conv});
    r.Ms = nullptr;
    r.Chr = nullptr;
    r.Conv = nullptr;
}

void closeStream(tXCPStore *s, int ch, double t, bool offset)
{
    void *st = s->Stream[ch].load(std::memory_order_acquire);
    if (st != nullptr && s->Mode == 1) {
        DStoreCloseMSChannel(dstore(s), (tDStoreChannel *)st, t);
    } else if (st != nullptr) {
        drain(s, ch, -1);
        if (offset) mdf_StreamCfgTimeOffset((tMdfStream *)st, t);
        mdf_StreamClose((tMdfStream *)st);
    }
    // A slot whose open still waits behind this request (an end posted before another
    // thread's open) stays reserved: let go here, the next open took it as well, and both
    // streams wrote into one buffer.
    VKTh_MutexLock(&s->Lock);
    s->Stream[ch].store(nullptr, std::memory_order_release);
    if (!s->OpenPending[ch]) s->InUse[ch] = 0;
    VKTh_MutexUnlock(&s->Lock);
    VKTh_MutexLock(&s->Ch[ch].Lock);
    s->Ch[ch].Usable = s->Ch[ch].nVec = 0;
    s->Ch[ch].WPos = s->Ch[ch].RPos = 0;
    VKTh_MutexUnlock(&s->Ch[ch].Lock);
}

int doEnd(tXCPStore *s, double t)
{
    s->Time = t;
    for (int ch = s->nChan - 1; ch >= 0; ch--) closeStream(s, ch, t, false);
    if (s->Mode == 0 && s->Writer != nullptr) mdf_Close2((tMdfFile *)s->Writer, t);
    // A file no sample came into (the start failed after the set-up, the GUI never resumed a
    // paused writer) is told as such: the log named it where the samples would be stored.
    if (s->Mode == 0 && s->FileOpen) {
        s->FileOpen = false;
        if (s->nRecords.load() == 0)
            Log("XCP ECU %s: no DAQ sample was stored in '%s' (it holds the channels only)\n", s->EcuName,
                DStoreShownPath(s->Path != nullptr ? s->Path : "", SimCore.ProjectDir));
    }
    return 0;
}

int doSetup(tXCPStore *s)
{
    s->Tool = "Vantorix XCP module";
    s->ToolVersion = "3.0.0";
    if (s->Mode != 0) return 0;
    auto *mdf = (tMdfFile *)s->Writer;
    if (mdf == nullptr) return -1;
    // The file is claimed under the first free name from the writer's counter on, as the result
    // files are: a file of the writer's own (a renewal named within the second of the last) or
    // of another program (started in the same second) is never written over. A name that
    // cannot be made for another reason is kept, and the open says why.
    const int counter = s->Counter;
    if (DStoreClaimFile(seriesPath, s, counter) == 0) { // else named by the claim's last ask
        s->Counter = counter;
        buildPath(s);
    }
    if (s->Path == nullptr || PathCreateWOFN(s->Path) != 0 ||
        mdf_Open(mdf, s->Path, s->Tool, s->ToolVersion) != 0) {
        LogErrF(EC_General, "Failed to create %s: %s", s->Path != nullptr ? s->Path : "",
                strerror(errno));
        return -1;
    }
    s->FileOpen = true;
    s->nRecords = 0;
    Log("XCP ECU %s: DAQ samples stored in '%s'\n", s->EcuName,
        DStoreShownPath(s->Path, SimCore.ProjectDir));
    return 0;
}

int doRenew(tXCPStore *s, const char *name, const tA2L *a2l)
{
    for (tChanBuf &b : s->Ch) {
        VKTh_MutexLock(&b.Lock);
        b.WPos = b.RPos = b.VecSize = b.ReqVecSize = b.Usable = b.nVec = 0;
        VKTh_MutexUnlock(&b.Lock);
    }
    if (s->Writer == nullptr) s->Writer = s->Mode == 1 ? (void *)SimCore.DStore : (void *)mdf_New();
    if (a2l != nullptr) s->A2l = a2l;
    if (name != nullptr && strcmp(name, KeepName) == 0) {
        s->Counter++;
        buildPath(s);
        return 0;
    }
    s->Created = now1970();
    if (name != nullptr && s->Templ == nullptr) s->Templ = strdup(name);
    // Counted from 1 again; where the name comes out as a file's there already (the writer's
    // last one, renewed within its second, or a template without time) the set-up goes on
    // counting to the first free one.
    s->Counter = 1;
    buildPath(s);
    return 0;
}

int doOpen(tXCPStore *s, tReq &r)
{
    const int ch = r.Ch, recSize = r.I[0], flags = r.I[1];
    void *st = nullptr;
    if (s->Mode == 1)
        st = DStoreOpenMSChannel(dstore(s), flags);
    else
        st = mdf_StreamOpen((tMdfFile *)s->Writer, recSize, 0, flags);
    if (st == nullptr) return -1;
    tChanBuf &b = s->Ch[ch];
    VKTh_MutexLock(&b.Lock);
    sizeBuf(b, recSize);
    VKTh_MutexUnlock(&b.Lock);
    const char *comment = s->A2l != nullptr ? s->A2l->Comment : nullptr;
    if (s->Mode == 1) {
        DStoreMSChannelSetBufSize(dstore(s), (tDStoreChannel *)st, b.BufSize);
        DStoreMSChannelSetVecSize(dstore(s), (tDStoreChannel *)st, b.VecSize);
        DStoreMSChannelSetSourceInfo((tDStoreChannel *)st, 1, r.Text[0], r.Text[1], comment);
    } else {
        mdf_StreamCfgSource((tMdfStream *)st, r.Text[0], r.Text[1], comment, 1, 0);
    }
    s->Stream[ch].store(st, std::memory_order_release);
    return 0;
}

int exec(tReq &r)
{
    tXCPStore *s = r.S;
    if (r.Type == Req_Stop) return 1;
    if (r.Type == Req_None) return 0;
    if (s == nullptr) return -1;
    const bool needsChan = r.Type == Req_MS || r.Type == Req_TmpMS || r.Type == Req_A2L ||
                           r.Type == Req_VecSize || r.Type == Req_CH || r.Type == Req_Write ||
                           r.Type == Req_Close || r.Type == Req_Flush;
    if (needsChan && !chanValid(s, r.Ch)) return -1;
    void *st = needsChan ? s->Stream[r.Ch].load(std::memory_order_acquire) : nullptr;
    int rc = 0;
    switch (r.Type) {
    case Req_Renew:
        return doRenew(s, r.Text[0], r.A2l);
    case Req_Setup:
        return doSetup(s);
    case Req_Delete:
        s->Status.store(XCPStore_DeleteReq, std::memory_order_release);
        return 0;
    case Req_Open:
        rc = doOpen(s, r);
        VKTh_MutexLock(&s->Lock);
        s->OpenPending[r.Ch] = 0;
        VKTh_MutexUnlock(&s->Lock);
        return rc;
    case Req_Complete:
        if (s->Mode == 1)
            for (int ch = 0; ch < s->nChan; ch++)
                if (void *c = s->Stream[ch].load(std::memory_order_acquire))
                    DStoreMSChannelCfgComplete(dstore(s), (tDStoreChannel *)c);
        return 0;
    case Req_MS:
    case Req_TmpMS:
        if (s->Mode == 1) {
            rc = DStoreMSChannelConfigMS(dstore(s), (tDStoreChannel *)st, r.Ms, r.Conv, (uint32_t)r.I[0],
                                         r.I[1], r.I[2], r.I[3]);
            keep(s, r);
        } else {
            rc = mdf_StreamCfgFromA2L_MS((tMdfStream *)st, r.Ms, r.Conv, (uint32_t)r.I[0], r.I[1], r.I[2],
                                         r.I[3]);
            keep(s, r); // the file knows its conversion blocks by the record's address
        }
        return rc;
    case Req_CH:
        if (s->Mode == 1) {
            rc = DStoreMSChannelConfigCH(dstore(s), (tDStoreChannel *)st, r.Chr, r.Conv, (uint32_t)r.I[0],
                                         r.I[1], r.I[2], r.I[3]);
            keep(s, r);
        } else {
            rc = mdf_StreamCfgFromA2L_CH((tMdfStream *)st, r.Chr, r.Conv, (uint32_t)r.I[0], r.I[1], r.I[2],
                                         r.I[3]);
            keep(s, r);
        }
        return rc;
    case Req_A2L:
        if (s->Mode == 1)
            return DStoreMSChannelConfigA2L(dstore(s), (tDStoreChannel *)st, s->A2l, (uint32_t)r.I[0],
                                            (uint32_t)r.I[1], (uint32_t)r.I[2], r.I[3]);
        return mdf_StreamCfgFromA2LExt((tMdfStream *)st, s->A2l, (uint32_t)r.I[0], (uint32_t)r.I[1],
                                       (uint32_t)r.I[2], r.I[3]);
    case Req_VecSize: {
        rc = s->Mode == 1 ? DStoreMSChannelSetVecSize(dstore(s), (tDStoreChannel *)st, r.I[0])
                          : mdf_StreamCfgRecSize((tMdfStream *)st, r.I[0], 0);
        tChanBuf &b = s->Ch[r.Ch];
        VKTh_MutexLock(&b.Lock);
        sizeBuf(b, r.I[0]);
        VKTh_MutexUnlock(&b.Lock);
        return rc;
    }
    case Req_Write:
        s->Ch[r.Ch].WritePending.store(0, std::memory_order_release);
        drain(s, r.Ch, -1);
        return 0;
    case Req_Close:
        closeStream(s, r.Ch, r.T, true);
        return 0;
    case Req_Flush:
        if (s->Mode == 1) return DStoreCloseMSChannel(dstore(s), (tDStoreChannel *)st, r.T);
        drain(s, r.Ch, -1);
        mdf_StreamCfgTimeOffset((tMdfStream *)st, r.T);
        return mdf_StreamFlush((tMdfStream *)st);
    case Req_End:
        return doEnd(s, r.T);
    default:
        return -1;
    }
}

void deleteNow(tXCPStore *s)
{
    doEnd(s, s->Time);
    if (s->Mode == 0 && s->Writer != nullptr) mdf_Delete((tMdfFile *)s->Writer);
    s->Writer = nullptr;
    free(s->Templ);
    free(s->Path);
    free(s->EcuName);
    s->Templ = s->Path = s->EcuName = nullptr;
    for (tKept &k : s->Kept) freeRecords(k.Ms, k.Ch, k.Conv);
    s->Kept.clear();
    s->Kept.shrink_to_fit();
    for (tChanBuf &b : s->Ch) {
        free(b.Buf);
        VKTh_MutexDestroy(&b.Lock);
        b = tChanBuf();
    }
    VKTh_MutexDestroy(&s->Lock);
    for (auto &st : s->Stream) st.store(nullptr);
    for (int &u : s->InUse) u = 0;
    for (int &u : s->OpenPending) u = 0;
    s->nChan = 0;
    s->A2l = nullptr;
    s->Status.store(XCPStore_Free, std::memory_order_release);
}

void deleteMarked()
{
    for (tXCPStore &s : Storage)
        if (s.Status.load(std::memory_order_acquire) == XCPStore_DeleteReq) deleteNow(&s);
}

// Posts a request (taking over what it owns) or, single-threaded, carries it out at once.
// Posted: 0, or -1 when the ring is full (the request is dropped).
int post(tReq &r)
{
    if (!MultiThreaded) {
        const int rc = exec(r);
        freeReq(r);
        return rc;
    }
    VKTh_MutexLock(&CtrlLock);
    const int next = (CtrlBufHead + 1) % RingSize;
    int rc = -1;
    if (next != CtrlBufTail) {
        CtrlBuf[CtrlBufHead] = r;
        CtrlBufHead = next;
        CtrlCmdCtr++;
        rc = 0;
    }
    VKTh_MutexUnlock(&CtrlLock);
    if (rc == 0)
        r = tReq(); // the ring owns the copies now
    else
        freeReq(r);
    return rc;
}

void *ctrlThread(void *)
{
    while (CtrlThreadActive.load(std::memory_order_acquire)) {
        tReq r;
        bool got = false;
        VKTh_MutexLock(&CtrlLock);
        if (CtrlBufTail != CtrlBufHead) {
            r = CtrlBuf[CtrlBufTail];
            CtrlBuf[CtrlBufTail] = tReq();
            CtrlBufTail = (CtrlBufTail + 1) % RingSize;
            got = true;
        }
        VKTh_MutexUnlock(&CtrlLock);
        if (!got) {
            SysSleep(0.005);
            continue;
        }
        const int rc = exec(r);
        freeReq(r);
        // deleted before the request counts as done, so that a writer deleted and synchronised
        // is free for the next creation
        if (rc == 0) deleteMarked();
        if (r.Type != Req_None) {
            VKTh_MutexLock(&CtrlLock);
            if (CtrlCmdCtr > 0) CtrlCmdCtr--;
            VKTh_MutexUnlock(&CtrlLock);
        }
        if (rc != 0) SysSleep(0.005);
    }
    return nullptr;
}

void startThread()
{
    VKTh_MutexLock(&CtrlLock);
    const bool start = !CtrlThreadActive.load();
    if (start) CtrlThreadActive.store(1);
    VKTh_MutexUnlock(&CtrlLock);
    if (!start) return;
    const int rc = VKTh_Create(VKTh_XCP, ctrlThread);
    if (rc != 0) {
        LogErrF(EC_General, "Can't create XCP storage thread (returns %d, %s)\n", rc, strerror(errno));
        CtrlThreadActive.store(0);
    } else if (!VKTh_isActive(VKTh_XCP)) {
        LogErrF(EC_General, "XCP: XCP storage thread died prematurely");
        CtrlThreadActive.store(0);
    }
}

tReq req(int type, tXCPStore *s, int ch = 0)
{
    tReq r;
    r.Type = type;
    r.S = s;
    r.Ch = ch;
    return r;
}

} // namespace

// ---- module ----

int xcpstore_Init(void)
{
    MultiThreaded = VKTh_AttribGet(VKTh_XCP, VKTh_Attr_MultiThread) != 0;
    CtrlBufHead = CtrlBufTail = 0;
    CtrlCmdCtr = 0;
    CtrlThreadActive.store(0);
    for (tXCPStore &s : Storage)
        if (s.Status.load() != XCPStore_Free) deleteNow(&s);
    if (CtrlLock == nullptr && VKTh_MutexInit(&CtrlLock) != 0) return -1;
    if (NameLock == nullptr && VKTh_MutexInit(&NameLock) != 0) return -1;
    return 0;
}

int xcpstore_DeclQuants(void)
{
    return 0;
}

void xcpstore_Cleanup(void)
{
    if (MultiThreaded && CtrlThreadActive.load()) {
        CtrlThreadActive.store(0);
        tReq r = req(Req_Stop, nullptr);
        post(r);
        int waited = 0;
        while (VKTh_isActive(VKTh_XCP) && waited < 1000) {
            SysSleep(0.01);
            waited++;
        }
        if (VKTh_isActive(VKTh_XCP)) {
            LogErrF(EC_General, "XCP Storage: Timeout waiting for background thread to terminate.");
            VKTh_MutexDestroy(&CtrlLock);
            return;
        }
    }
    for (tReq &r : CtrlBuf) {
        freeReq(r);
        r = tReq();
    }
    CtrlBufHead = CtrlBufTail = CtrlCmdCtr = 0;
    for (tXCPStore &s : Storage)
        if (s.Status.load() != XCPStore_Free) deleteNow(&s);
    VKTh_MutexDestroy(&CtrlLock);
    VKTh_MutexDestroy(&NameLock);
}

tXCPStoreTimeFunc xcpstore_SetFct_GetTime1970(tXCPStoreTimeFunc fn)
{
    const tXCPStoreTimeFunc old = GetTime1970;
    GetTime1970 = fn;
    return old;
}

// ---- writers ----

tXCPStore *xcpstore_Create2(int mode, const char *templ, const tA2L *a2l, int bufSize, const char *ecuName)
{
    tXCPStore *s = nullptr;
    VKTh_MutexLock(&CtrlLock);
    for (tXCPStore &c : Storage)
        if (c.Status.load() == XCPStore_Free) {
            s = &c;
            s->Status.store(XCPStore_Created, std::memory_order_release);
            break;
        }
    VKTh_MutexUnlock(&CtrlLock);
    if (s == nullptr) return nullptr;
    s->Mode = mode == 1 ? 1 : 0;
    const int size = bufSize > 0 ? bufSize : XCPStore_DefBufSize;
    VKTh_MutexInit(&s->Lock);
    for (tChanBuf &b : s->Ch) {
        b = tChanBuf();
        VKTh_MutexInit(&b.Lock);
        b.Buf = (uint8_t *)malloc((size_t)size);
        b.BufSize = b.Buf != nullptr ? size : 0;
    }
    s->Templ = dup(templ);
    s->EcuName = strdup(ecuName != nullptr ? ecuName : "(null)");
    s->Counter = 1;
    s->A2l = a2l;
    s->Time = SysGetTimeUTC();
    s->Writer = s->Mode == 1 ? (void *)SimCore.DStore : (void *)mdf_New();
    s->Created = now1970();
    buildPath(s);
    if (MultiThreaded) startThread();
    return s;
}

tXCPStore *xcpstore_Create(int mode, const char *templ, const tA2L *a2l, int bufSize)
{
    return xcpstore_Create2(mode, templ, a2l, bufSize, nullptr);
}

const char *xcpstore_SetECUName(tXCPStore *s, const char *name)
{
    if (!valid(s)) return nullptr;
    free(s->EcuName);
    s->EcuName = strdup(name != nullptr ? name : "(null)");
    return s->EcuName;
}

int xcpstore_Setup(tXCPStore *s)
{
    if (!valid(s)) return -1;
    tReq r = req(Req_Setup, s);
    return post(r);
}

int xcpstore_Renew(tXCPStore *s, const char *name, const tA2L *a2l)
{
    if (!valid(s)) return -1;
    tReq r = req(Req_Renew, s);
    r.Text[0] = dup(name);
    r.A2l = a2l;
    return post(r);
}

int xcpstore_Delete(tXCPStore *s)
{
    if (!valid(s)) return -1;
    if (!MultiThreaded) {
        deleteNow(s);
        return 0;
    }
    tReq r = req(Req_Delete, s);
    return post(r);
}

int xcpstore_Sync(tXCPStore *s, double timeout)
{
    (void)s;
    if (!MultiThreaded) return 0;
    const double end = SysGetTime() + timeout;
    for (;;) {
        VKTh_MutexLock(&CtrlLock);
        const int n = CtrlCmdCtr;
        VKTh_MutexUnlock(&CtrlLock);
        if (n == 0 || SysGetTime() >= end || !CtrlThreadActive.load()) return n;
        SysSleep(0.002);
    }
}

int xcpstore_Run(tXCPStore *s)
{
    if (!valid(s)) return -1;
    const int st = s->Status.load();
    if (st >= XCPStore_Created && st <= XCPStore_Running) s->Status.store(XCPStore_Running);
    tReq r = req(Req_Complete, s);
    post(r);
    return 0;
}

int xcpstore_Pause(tXCPStore *s)
{
    if (!valid(s)) return -1;
    const int st = s->Status.load();
    if (st >= XCPStore_Created && st <= XCPStore_Running) s->Status.store(XCPStore_Paused);
    return 0;
}

int xcpstore_End(tXCPStore *s, double time)
{
    if (!valid(s)) return -1;
    tReq r = req(Req_End, s);
    r.T = time;
    return post(r);
}

const char *xcpstore_GetFile(tXCPStore *s)
{
    if (!valid(s)) return nullptr;
    const char *p = s->Path != nullptr ? s->Path : "";
    if (s->Mode == 0) return p;
    const char *rp = s->Writer != nullptr ? DStoreGetPath(dstore(s)) : nullptr;
    PathBuf = PathJoin(2, rp != nullptr ? rp : "", p);
    return PathBuf.c_str();
}

void xcpstore_InfoPrint(tXCPStore *s)
{
    if (!valid(s)) return;
    Log("XCP Storage:\n");
    Log("Status = %d\n", s->Status.load());
    Log("FName  = '%s'\n", s->Path != nullptr ? s->Path : "");
    for (int i = 0; i < s->nChan; i++) {
        const tChanBuf &b = s->Ch[i];
        Log("Buf[%d]     = %p\n", i, (void *)b.Buf);
        Log("BufSize[%d] = %d %d vecs\n", i, b.Usable.load(), b.nVec);
        Log("VecSize[%d] = %d (%d)\n", i, b.VecSize, b.ReqVecSize);
    }
}

int xcpstore_GetStatus(const tXCPStore *s)
{
    return valid(s) ? s->Status.load() : -1;
}

// ---- streams ----

int xcpstore_Open(tXCPStore *s, int recSize, int flags, const char *srcName, const char *srcPath)
{
    if (!valid(s)) return -1;
    int ch = -1;
    VKTh_MutexLock(&s->Lock);
    for (int i = 0; i < s->nChan && ch < 0; i++)
        if (!s->InUse[i] && s->Stream[i].load() == nullptr) ch = i;
    if (ch < 0 && s->nChan < XCPStore_nChannels) ch = s->nChan++;
    if (ch >= 0) s->InUse[ch] = s->OpenPending[ch] = 1;
    VKTh_MutexUnlock(&s->Lock);
    if (ch < 0) return -1;
    VKTh_MutexLock(&s->Ch[ch].Lock);
    s->Ch[ch].ReqVecSize = recSize;
    VKTh_MutexUnlock(&s->Ch[ch].Lock);
    tReq r = req(Req_Open, s, ch);
    r.I[0] = recSize;
    r.I[1] = flags;
    r.Text[0] = dup(srcName);
    r.Text[1] = dup(srcPath);
    const int rc = post(r);
    if (rc != 0) { // nothing opened: the slot is free again
        VKTh_MutexLock(&s->Lock);
        s->InUse[ch] = s->OpenPending[ch] = 0;
        VKTh_MutexUnlock(&s->Lock);
        return -1;
    }
    return ch;
}

namespace {

int configReq(int type, tXCPStore *s, int ch, tA2L_Measurement *ms, tA2L_Characteristic *c,
              tA2L_CompuMethod *conv, uint32_t base, int cnType, int syncType, int cnFlags)
{
    tReq r = req(type, s, ch);
    r.Ms = ms;
    r.Chr = c;
    r.Conv = conv;
    r.I[0] = (int)base;
    r.I[1] = cnType;
    r.I[2] = syncType;
    r.I[3] = cnFlags;
    return post(r);
}

} // namespace

int xcpstore_ConfigMS(tXCPStore *s, int ch, const tA2L_Measurement *ms, const tA2L_CompuMethod *conv,
                      uint32_t base, int cnType, int syncType, int cnFlags)
{
    if (!valid(s) || ms == nullptr) return -1;
    return configReq(Req_MS, s, ch, copyMs(ms), nullptr, copyConv(conv), base, cnType, syncType, cnFlags);
}

int xcpstore_ConfigTmpMS(tXCPStore *s, int ch, tA2L_Measurement *ms, tA2L_CompuMethod *conv,
                         uint32_t base, int cnType, int syncType, int cnFlags)
{
    if (!valid(s) || ms == nullptr) {
        freeRecords(ms, nullptr, conv);
        return -1;
    }
    return configReq(Req_TmpMS, s, ch, ms, nullptr, conv, base, cnType, syncType, cnFlags);
}

int xcpstore_ConfigCHAR(tXCPStore *s, int ch, const tA2L_Characteristic *c,
                        const tA2L_CompuMethod *conv, uint32_t base, int cnType, int syncType,
                        int cnFlags)
{
    if (!valid(s) || c == nullptr) return -1;
    return configReq(Req_CH, s, ch, nullptr, copyCh(c), copyConv(conv), base, cnType, syncType, cnFlags);
}

int xcpstore_ConfigA2LExt(tXCPStore *s, int ch, uint32_t lowAddr, uint32_t highAddr, uint32_t base, int ext)
{
    if (!valid(s)) return -1;
    tReq r = req(Req_A2L, s, ch);
    r.I[0] = (int)lowAddr;
    r.I[1] = (int)highAddr;
    r.I[2] = (int)base;
    r.I[3] = ext;
    return post(r);
}

int xcpstore_ConfigA2L(tXCPStore *s, int ch, uint32_t lowAddr, uint32_t highAddr, uint32_t base)
{
    return xcpstore_ConfigA2LExt(s, ch, lowAddr, highAddr, base, -1);
}

int xcpstore_ConfigVecSize(tXCPStore *s, int ch, int size)
{
    if (!valid(s)) return -1;
    if (ch >= 0 && ch < XCPStore_nChannels) {
        VKTh_MutexLock(&s->Ch[ch].Lock);
        s->Ch[ch].ReqVecSize = size;
        VKTh_MutexUnlock(&s->Ch[ch].Lock);
    }
    tReq r = req(Req_VecSize, s, ch);
    r.I[0] = size;
    return post(r);
}

int xcpstore_Write(tXCPStore *s, int ch, const void *data, int length)
{
    if (!valid(s) || s->Status.load(std::memory_order_acquire) != XCPStore_Running) return 0;
    if (ch < 0 || ch >= XCPStore_nChannels || data == nullptr || length <= 0) return 0;
    tChanBuf &b = s->Ch[ch];
    const int usable = b.Usable.load(std::memory_order_acquire);
    if (usable == 0) return b.Buf != nullptr ? length : 0; // not open yet: taken, not stored
    if (MultiThreaded && s->Mode == 0) {
        // What went into the buffer counts as taken even when the ring refuses the request:
        // the next request for the stream, its flush or its close write it.
        const int taken = bufferWrite(b, (const uint8_t *)data, length);
        if (taken > 0 && b.WritePending.exchange(1, std::memory_order_acq_rel) == 0) {
            tReq r = req(Req_Write, s, ch);
            r.I[0] = taken;
            if (post(r) != 0) b.WritePending.store(0, std::memory_order_release);
        }
        return taken;
    }
    void *st = s->Stream[ch].load(std::memory_order_acquire);
    if (st == nullptr) return length;
    const int n = s->Mode == 1 ? DStoreMSChannelWrite(dstore(s), (tDStoreChannel *)st, data, length, 1)
                               : mdf_StreamWrite((tMdfStream *)st, data, length, 1);
    if (n > 0) s->nRecords += n;
    return n > 0 ? length * n : 0;
}

int xcpstore_Flush(tXCPStore *s, int ch, double time)
{
    if (!valid(s)) return -1;
    tReq r = req(Req_Flush, s, ch);
    r.T = time;
    return post(r);
}

int xcpstore_Close(tXCPStore *s, int ch, double time)
{
    if (!valid(s)) return -1;
    tReq r = req(Req_Close, s, ch);
    r.T = time;
    return post(r);
}
