// ZID quantity declaration and dictionary publication: the declarations change the foreground
// dictionary FgDict; ZidsReady hands it to the I/O thread, which closes it, builds the change
// message for connected clients and the dictionary message for new ones (plain, or zlib once
// the plain form no longer fits) and replaces its frozen duplicate ActiveDict.
#include "zid/Zids_Internal.h"

#include <cstdlib>

// ---- set-up ----

static int takeDict(tZidDict *dict);

// The result of the last hand-over, for the foreground that waited for it (written before the
// waiter is released).
static int TakeResult;

// Calls takeDict directly instead of through ToIO, so no I/O thread has to run yet. On -1 the
// buffers already made stay in their fields, where zidsDictCleanup finds them.
int zidsDictInit(void)
{
    zidsIO.nClients = 0;
    zidsIO.nBigBuffers = 0;
    zidsIO.PurgeNeeded = 0;
    zidsIO.UseZlib = 0;
    zidsIO.ZStreamUp = 0;
    zidsIO.ActiveDict = nullptr;
    zidsIO.DataDictMsgLen = 0;
    zidsIO.DictNQuants = 0;
    zidsIO.qDelayRead = 0;
    zidsIO.qDelay_us = -1;
    zidsIO.FromIOStalled = 0;
    zidsIO.nOwedDel = 0;
    // Room behind the message limit for the fixed parts that encoders write past their check.
    const size_t room = ZidMsgMaxSize + 1024;
    zidsIO.BuildBuf = static_cast<uint8_t *>(malloc(room));
    zidsIO.DeltaBuf = static_cast<uint8_t *>(malloc(room));
    zidsIO.DataDictMsg = static_cast<uint8_t *>(malloc(room));
    zidsFg.FgDict = zidCreateDict(64);
    if (!zidsIO.BuildBuf || !zidsIO.DeltaBuf || !zidsIO.DataDictMsg || !zidsFg.FgDict) return -1;
    // the first hand-over: an empty published dictionary
    return takeDict(zidsFg.FgDict) < 0 ? -1 : 0;
}

void zidsDictCleanup(void)
{
    if (zidsIO.ActiveDict) zidDeleteDict(zidsIO.ActiveDict);
    zidsIO.ActiveDict = nullptr;
    if (zidsFg.FgDict) zidDeleteDict(zidsFg.FgDict);
    zidsFg.FgDict = nullptr;
    if (zidsIO.ZStreamUp) zidFreeZStream();
    zidsIO.ZStreamUp = 0;
    free(zidsIO.BuildBuf);
    free(zidsIO.DeltaBuf);
    free(zidsIO.DataDictMsg);
    zidsIO.BuildBuf = zidsIO.DeltaBuf = zidsIO.DataDictMsg = nullptr;
    zidsIO.DataDictMsgLen = 0;
    zidsIO.DictNQuants = 0;
}

// ---- I/O side: building the messages ----

// 0, or the library's error when its stream cannot be made (no memory for it).
static int switchToZlib(void)
{
    // The switch is one-way: once UseZlib is set, dictionary and change messages alike are
    // compressed, and clients below 1.20 are turned away or dropped. The flags are set after the
    // stream exists, so a failed attempt leaves the plain form in force and can be repeated.
    if (zidsIO.UseZlib) return 0;
    int rc = zidInitZStream(ZidsCfg.ZWindowBits, ZidsCfg.ZMemLevel);
    if (rc != 0) return rc;
    zidsIO.UseZlib = 1;
    zidsIO.ZStreamUp = 1;
    return 0;
}

// The dictionary message for clients that connect from now on; 0, or the error that kept it
// from being built.
static int buildDataDictMsg(tZidDict *dict)
{
    uint8_t *msg = zidsIO.DataDictMsg;
    if (!zidsIO.UseZlib) {
        if (ZIDDEBUG(ZidDbg_Dict)) zidDbgLog("dict: make pre-zlib dict msg\n");
        int n = zidDict2MsgZ(dict, msg);
        // The first states still have to follow, so room is reckoned for them before they are
        // written: 2 bytes plus 3 per closed quantity. With 1000 quantities n may be at most
        // ZidMsgMaxSize - 3002. A negative n, an encoder error, also leads to zlib.
        if (n >= 0 && n + 2 + 3 * dict->nClosed <= ZidMsgMaxSize) {
            n = zidFirstStates2Msg(dict, msg, n, 0);
            zidAcceptHead2Msg(msg, ZidsCfg.ServerAdmMask, dict->nClosed);
            zidPut32(msg + 4, uint32_t(n));
            zidsIO.DataDictMsgLen = n;
            zidsIO.DictNQuants = dict->nClosed;
            if (ZIDDEBUG(ZidDbg_Dict))
                zidDbgLog("dict: %s msgsize=%d, space left %d bytes\n", "pre-zlib", n,
                          ZidMsgMaxSize - n);
            return 0;
        }
        if (int rc = switchToZlib(); rc != 0) return rc;
    }
    if (ZIDDEBUG(ZidDbg_Dict)) zidDbgLog("dict: make zlib dict msg\n");
    int count = 0, nQuants = dict->nClosed;
    // The compressed body is written first, behind the space for the head, because count and zlen,
    // which the head carries, are known only after compression.
    int zlen = zidDict2MsgZlib(&count, dict, msg + ZidAccept2HdrSize, 129964, 0);
    // A dictionary too large even when compressed does not stop publication: connecting clients
    // receive one without quantities, while ActiveDict keeps the full set. The second call
    // overwrites count and zlen, so the head below describes the empty dictionary.
    if (zlen == ZidErr_DictOverflow) {
        zidErr(zlen, "CRITICAL: Data dictionary message buffer overflow\n");
        if (ZIDDEBUG(ZidDbg_Dict)) zidDbgLog("dict: make empty zlib dict msg\n");
        tZidDict *empty = zidCreateDict(1);
        if (!empty) return ZidErr_NoMem;
        zidCloseDict(empty);
        zlen = zidDict2MsgZlib(&count, empty, msg + ZidAccept2HdrSize, 129964, 0);
        zidDeleteDict(empty);
        nQuants = 0;
    }
    if (zlen < 0) return zlen;
    int n = zidAccept2Head2Msg(msg, ZidsCfg.ServerAdmMask, uint32_t(count), uint32_t(zlen));
    zidsIO.DataDictMsgLen = n;
    zidsIO.DictNQuants = nQuants;
    if (ZIDDEBUG(ZidDbg_Dict))
        zidDbgLog("dict: %s msgsize=%d, space left %d bytes\n", "zlib", n, ZidMsgMaxSize - n);
    return 0;
}

static bool anyClientUp(void)
{
    for (int i = 0; i < zidsIO.nClients; i++)
        if (zidsIO.Clients[i]->status & ZidStatus_UpMask) return true;
    return false;
}

// Every client disconnected, for a change of the dictionary they cannot be sent.
static void disconnectAll(const char *why)
{
    // Walks down because zidsDeleteClient fills the freed slot with the last record and shortens
    // the list; an upward walk would skip the record that was moved.
    for (int i = zidsIO.nClients - 1; i >= 0; i--) {
        if (i >= zidsIO.nClients) continue;
        zidsDisconnectClientRec(zidsIO.Clients[i], why);
        zidsDeleteClient(zidsIO.Clients[i], "zidsTakeNewDictionary()");
    }
}

// The change message in DeltaBuf (before the close); its length, or 0 when none was made (when
// it could not be built, the clients, who cannot follow the change without it, disconnected).
static int buildDeltaMsg(tZidDict *dict)
{
    uint8_t *msg = zidsIO.DeltaBuf;
    int rc = 0;
    if (!zidsIO.UseZlib) {
        int n = zidDictDelta2Msg(dict, msg);
        // nItems serves as the bound because the dictionary is still open here. With 1000 items
        // the first states need 3002 bytes, so the change itself may take up to 126997.
        if (n >= 0 && n + 3 * dict->nItems + 2 <= 129999) {
            // The first states are taken from the closed dictionary, so the close comes between
            // the two encoders. takeDict calls it again for the zlib path, which leaves the
            // dictionary open.
            zidCloseDict(dict);
            n = zidFirstStates2Msg(dict, msg, n, 1);
            zidMsgSetHeader(msg, ZidMsg_DictDelta, uint32_t(n));
            if (ZIDDEBUG(ZidDbg_Dict))
                zidDbgLog("dict: %s delta msgsize=%d, space left %d bytes\n", "pre-zlib", n,
                          ZidMsgMaxSize - n);
            return n;
        }
        rc = switchToZlib();
    }
    int count = 0;
    int zlen = rc != 0 ? rc : zidDict2MsgZlib(&count, dict, msg + ZidDictDelta2HdrSize, 129972, 1);
    if (zlen == ZidErr_DictOverflow) {
        zidErr(zlen, "CRITICAL: Data dictionary delta message buffer overflow\n");
        disconnectAll("Data dictionary overflow");
        return 0;
    }
    if (zlen < 0) {
        zidErr(zlen, "Data dictionary delta message failed: %s\n", ZidStrError(zlen));
        disconnectAll(ZidStrError(zlen));
        return 0;
    }
    int n = zidDictDelta2Head2Msg(msg, uint32_t(count), uint32_t(zlen));
    if (ZIDDEBUG(ZidDbg_Dict))
        zidDbgLog("dict: %s delta msgsize=%d, space left %d bytes\n", "zlib", n, ZidMsgMaxSize - n);
    return n;
}

// Publishes dict; 1 when it changed, 0 when nothing was to publish, or the error (logged) that
// kept it from being published (no memory for its duplicate or its messages): then nothing is
// published, and the next hand-over tries again.
static int takeDict(tZidDict *dict)
{
    if (ZIDDEBUG(ZidDbg_Dict)) {
        zidDbgLog("dict: commit\n");
        zidLogDictState(dict);
    }
    dict->Generation++;
    // Without changes the hand-over ends here, unless ActiveDict is missing: a failed publication
    // leaves it null after Changes was reset to 0, and this test is what lets the next attempt go
    // through.
    if (dict->Generation > 2 && dict->Changes == 0 && zidsIO.ActiveDict) {
        // ZidsReady also goes by this Status; left at ZidDict_Changed, it would start a hand-over
        // at every call.
        dict->Status = ZidDict_Closed;
        return 0;
    }
    dict->DictId++;
    int deltaLen = 0;
    // A change message makes sense only for clients that hold an earlier dictionary, and it must
    // be built before zidCloseDict below, while the changes can still be told from the published
    // entries.
    if (anyClientUp() && dict->ClosedOnce && dict->Status == ZidDict_Changed &&
        dict->Generation > 1)
        deltaLen = buildDeltaMsg(dict);

    zidCloseDict(dict);
    zidStabilizeDictEntries(dict);
    dict->Changes = 0;
    if (zidsIO.ActiveDict) zidDeleteDict(zidsIO.ActiveDict);
    zidsIO.ActiveDict = zidDuplicateDict(dict);
    const int rc = zidsIO.ActiveDict ? buildDataDictMsg(dict) : ZidErr_NoMem;
    if (rc != 0) {
        zidDeleteDict(zidsIO.ActiveDict);
        zidsIO.ActiveDict = nullptr;
        disconnectAll(ZidStrError(rc)); // what they subscribed to may be gone
        return zidErr(rc, "Publishing the dictionary of %d quantities failed: %s\n", dict->nClosed,
                      ZidStrError(rc));
    }
    if (deltaLen <= 0) return 1;

    // The first pass sends the change and merely marks clients that cannot read it; the second
    // removes those. The mark is cleared for every record first because the second pass relies on
    // it.
    for (int i = zidsIO.nClients - 1; i >= 0; i--) {
        if (i >= zidsIO.nClients) continue;
        tZidsClient *c = zidsIO.Clients[i];
        c->incompatible = 0;
        if (!(c->status & ZidStatus_UpMask)) continue;
        // UseZlib may have been switched on in this very call, so a client of version 1.19 (119)
        // that was accepted before can become unable to follow now. The same goes for the first
        // 64-bit quantity and version 1.20.
        if ((zidsIO.UseZlib && c->version < 120) || (dict->Has64 && c->version < 121)) {
            c->incompatible = 1;
            continue;
        }
        // Data still queued belongs to the previous dictionary and must not follow the change
        // message, so dataSize is zeroed and the queue emptied before it is written.
        c->dataSize = 0;
        if (c->dataQueueUp)
            while (c->dataQueue.count > 0) zidQueueFree(&c->dataQueue, c->dataQueue.tail.prev);
        if (zidWriteTcpMsg(c->cmdSock, &c->tcpBuf, zidsIO.DeltaBuf) != 0) {
            zidsDeleteClient(c, "zidsTakeNewDictionary()-1");
            continue;
        }
        // In this status zidsHandleCmdMsg ignores Subscribe, Ready and Repeat until the client
        // answers with DictAccept.
        zidsSetClientStatus(c, ZidStatus_UpDictChange);
    }
    for (int i = zidsIO.nClients - 1; i >= 0; i--) {
        if (i >= zidsIO.nClients) continue;
        tZidsClient *c = zidsIO.Clients[i];
        if (!c->incompatible || !(c->status & ZidStatus_UpMask)) continue;
        zidsDisconnectClientRec(c, "Incompatible ZID version (can't handle newer dict format)");
        zidsDeleteClient(c, "zidsTakeNewDictionary()-2");
    }
    return 1;
}

// reply comes from ZidsReady and chooses who finishes the hand-over: 0 does it here on the I/O
// thread, otherwise a FromIO record leaves it to the poll thread.
void zidsIOTakeDict(int reply, tZidDict *dict)
{
    int result = takeDict(dict);
    if (!reply) {
        zidsFgDictTaken(result, 1);
        return;
    }
    void *p = zidsIOAllocWait(sizeof(tFromIOResult), "requestDictTaken()");
    if (!p) {
        // The server stops, or the poll thread takes nothing: release the waiter directly.
        zidsFgDictTaken(result, 1);
        return;
    }
    zidsPutRec(p, tFromIOResult{FromIO_DictTaken, result});
    if (zidsIOSend(zids.FromIO, p, sizeof(tFromIOResult)) != 0)
        zidAbort("requestDictTaken()/rt_queue_send()", ZidErr_Internal);
}

// Completes a hand-over on the I/O thread or on the poll thread. FgClientsMtx is taken before
// NewDataMtx; other code needing both must keep that order.
void zidsFgDictTaken(int result, int onIOThread)
{
    ZID_MutexLock(&zidsFg.FgClientsMtx);
    ZID_MutexLock(&zidsFg.NewDataMtx);
    // A publication that failed changed the dictionary all the same (it was closed).
    if (result != 0)
        for (int i = 0; i < zidsFg.nFgClients; i++)
            zidsFgDropSubscription(zidsFg.FgClients[i], onIOThread);
    // Result, status and dropped subscriptions are in place before NewDictSem is signalled, since
    // ZidsReady reads TakeResult as soon as it wakes.
    TakeResult = result;
    zidsFg.DictStatus = result < 0 ? 1 : 0; // unpublished changes: the next ZidsReady hands it over

    ZID_MutexUnlock(&zidsFg.NewDataMtx);
    ZID_MutexUnlock(&zidsFg.FgClientsMtx);
    ZID_SemSignal(zidsFg.NewDictSem);
}

int zidsHandleDictAccept(tZidsClient *c, const uint8_t *msg, int len)
{
    int counter;
    if (zidMsg2DictAccept(&counter, msg, len) != 0) return ZidErr_InvalidParam;
    // Only the low byte is kept: a counter of 421 (0x1A5) gives 165 (0xA5).
    c->subsId = counter & 0xFF;
    zidsSetClientStatus(c, ZidStatus_UpUnsubscribed);
    return 0;
}

// ---- foreground: declarations ----

namespace {
// Holds a mutex until the end of the scope, so the early returns below need no unlock. Where two
// are held, DictEntryListMtx is locked before NewDataMtx, and the destructors release them in
// reverse.
struct Lock {
    tZidMutex *m;
    explicit Lock(tZidMutex *mutex) : m(mutex) { ZID_MutexLock(m); }
    ~Lock() { ZID_MutexUnlock(m); }
};
} // namespace

// The entry of this name in the published part or among the new entries; *pos receives the
// insertion position among the new entries when there is none.
static tZidDictEntry *findEntry(const char *name, int *pos)
{
    // The caller holds DictEntryListMtx, or the index could go stale before it is used. Entries
    // marked deleted are found too; callers that mind check State. When both searches fail, i was
    // left by the second one, hence the position among the new entries.
    tZidDict *d = zidsFg.FgDict;
    int i;
    if (zidFindDictEntryIdx(&i, d, name)) return d->Items[i];
    if (zidFindNewDictEntryIdx(&i, d, name)) return d->Items[i];
    if (pos) *pos = i;
    return nullptr;
}

// Shared by the declaration functions. An unknown name is added; an identical redeclaration just
// moves the address; a differing one replaces the entry where that is allowed, else takes the
// address if the types agree, and fails with ZidErr_DataDef if not.
static int define(const char *name, const char *unit, int type, int sentType, int states, int props,
                  void *address)
{
    if (!zids.initialized || !name || !*name) return ZidErr_DataDef;
    if (!unit) unit = "";
    // states packs two numbers: the count in the low 16 bits and the signed first state in the
    // high 16. 0xFFFF0003 gives nStates 3 and firstState -1, so the states -1, 0 and 1.
    int nStates = states & 0xFFFF;
    int firstState = int16_t(uint32_t(states) >> 16);
    int double4 = type == ZidType_Double && sentType == ZidType_Float;
    tZidDict *d = zidsFg.FgDict;

    Lock list(&zidsFg.DictEntryListMtx);
    int pos = -1;
    tZidDictEntry *e = findEntry(name, &pos);
    if (!e) {
        Lock data(&zidsFg.NewDataMtx);
        e = zidAddDictEntry(d, name, unit, type, sentType, double4, nStates, firstState, props,
                            address, pos);
        return e ? 0 : ZidErr_DataDef;
    }
    bool sameType = e->Type == type && e->SentType == sentType;
    if (sameType && strcmp(e->Unit ? e->Unit : "", unit) == 0 && e->nStates == nStates &&
        e->FirstState == firstState && e->Flags == props) {
        Lock data(&zidsFg.NewDataMtx);
        zidUpdateDictEntryPtr(d, e, address);
        return 0;
    }
    // An entry that was not published yet, even if deleted meanwhile, may change freely because no
    // client knows it. A published one may do so only with zidRelaxedRedefs.
    if (zidRelaxedRedefs || e->State == ZidEntry_New ||
        (e->State == ZidEntry_Deleted && e->PrevState == ZidEntry_New)) {
        if (ZIDDEBUG(ZidDbg_Dict))
            zidDbgLog("Redefine '%s' [%s->%s]: t=%d->%d nst=%d->%d fst=%d->%d props=%04x->%04x\n",
                      name, e->Unit ? e->Unit : "", unit, e->Type, type, e->nStates, nStates,
                      e->FirstState, firstState, e->Flags, props);
        Lock data(&zidsFg.NewDataMtx);
        if (zidsFg.DictStatus == 0) zidsFg.DictStatus = 1;
        return zidUpdateDictEntry(d, e, unit, type, sentType, double4, nStates, firstState, props,
                                  address);
    }
    // For a published entry of the same type, a new unit, state range or flags are ignored and the
    // call still succeeds; just the address is taken over.
    if (!sameType) return ZidErr_DataDef;
    Lock data(&zidsFg.NewDataMtx);
    zidUpdateDictEntryPtr(d, e, address);
    return 0;
}

int ZidsDefDouble(const char *name, const char *unit, int props, double *address)
{
    return define(name, unit, ZidType_Double, ZidType_Double, 0, props, address);
}
int ZidsDefDouble4(const char *name, const char *unit, int props, double *address)
{
    return define(name, unit, ZidType_Double, ZidType_Float, 0, props, address);
}
int ZidsDefFloat(const char *name, const char *unit, int props, float *address)
{
    return define(name, unit, ZidType_Float, ZidType_Float, 0, props, address);
}
int ZidsDefLong(const char *name, const char *unit, int states, int props, int32_t *address)
{
    return define(name, unit, ZidType_Int, ZidType_Int, states, props, address);
}
int ZidsDefInt(const char *name, const char *unit, int states, int props, int *address)
{
    return define(name, unit, ZidType_Int, ZidType_Int, states, props, address);
}
int ZidsDefULong(const char *name, const char *unit, int states, int props, uint32_t *address)
{
    return define(name, unit, ZidType_UInt, ZidType_UInt, states, props, address);
}
int ZidsDefUInt(const char *name, const char *unit, int states, int props, unsigned *address)
{
    return define(name, unit, ZidType_UInt, ZidType_UInt, states, props, address);
}
int ZidsDefShort(const char *name, const char *unit, int states, int props, short *address)
{
    return define(name, unit, ZidType_Short, ZidType_Short, states, props, address);
}
int ZidsDefUShort(const char *name, const char *unit, int states, int props,
                  unsigned short *address)
{
    return define(name, unit, ZidType_UShort, ZidType_UShort, states, props, address);
}
int ZidsDefChar(const char *name, const char *unit, int states, int props, char *address)
{
    return define(name, unit, ZidType_Char, ZidType_Char, states, props, address);
}
int ZidsDefUChar(const char *name, const char *unit, int states, int props, unsigned char *address)
{
    return define(name, unit, ZidType_UChar, ZidType_UChar, states, props, address);
}
int ZidsDefLLong(const char *name, const char *unit, int states, int props, int64_t *address)
{
    return define(name, unit, ZidType_LLong, ZidType_LLong, states, props, address);
}
int ZidsDefULLong(const char *name, const char *unit, int states, int props, uint64_t *address)
{
    return define(name, unit, ZidType_ULLong, ZidType_ULLong, states, props, address);
}

// The entry may be a published or a new one. Setting DictStatus makes ZidsQuantLookup return null
// until ZidsReady has published the removal.
int ZidsUndef(const char *name)
{
    if (!zids.initialized || !name) return ZidErr_DataDef;
    Lock list(&zidsFg.DictEntryListMtx);
    tZidDictEntry *e = findEntry(name, nullptr);
    if (!e) return ZidErr_DataDef;
    Lock data(&zidsFg.NewDataMtx);
    zidDelDictEntry(zidsFg.FgDict, e);
    if (zidsFg.DictStatus == 0) zidsFg.DictStatus = 1;
    return 0;
}

void ZidsPurge(void)
{
    if (!zids.initialized) return;
    Lock list(&zidsFg.DictEntryListMtx);
    Lock data(&zidsFg.NewDataMtx);
    zidPurgeDict(zidsFg.FgDict);
    if (zidsFg.DictStatus == 0) zidsFg.DictStatus = 1;
}

// ---- foreground: publication ----

int ZidsReady(void)
{
    if (!zids.initialized) return ZidErr_ServerDown;
    if (ZIDDEBUG(ZidDbg_Dict)) zidDbgLog("ZidsReady()\n");
    {
        Lock data(&zidsFg.NewDataMtx);
        // define() adds new entries without touching DictStatus, so the dictionary's own Status is
        // asked as well. The lock ends with this block: zidsFgDictTaken needs NewDataMtx, and
        // holding it during the wait below would deadlock.
        if (zidsFg.DictStatus == 1 || zidsFg.FgDict->Status == ZidDict_Changed)
            zidsFg.DictStatus = 2;
        if (zidsFg.DictStatus != 2) return 0;
    }
    // A reply through FromIO is wanted only if another thread polls. Were this the poll thread, it
    // would sit in ZID_SemWait and could not take the record that releases it.
    int reply = zidsFg.PollTask.load() != 0 && !zidsIsPollThread();
    void *p = zidsAllocToIO(sizeof(tToIOTakeDict));
    if (!p) zidAbort("requestTakeDict()/rt_queue_alloc()", ZidErr_Internal);
    zidsPutRec(p, tToIOTakeDict{ToIO_TakeDict, reply, zidsFg.FgDict});
    if (rt_queue_send(zids.ToIO, p, sizeof(tToIOTakeDict), 0) != 0)
        zidAbort("requestTakeDict()/rt_queue_send()", ZidErr_Internal);
    ZID_SemWait(zidsFg.NewDictSem);
    return TakeResult < 0 ? TakeResult : 0;
}

// ---- foreground: questions ----

int ZidsGetDictId(void)
{
    return zidsFg.FgDict ? zidsFg.FgDict->DictId : 0;
}

int ZidsGetQuantCount(void)
{
    return zidsFg.FgDict ? zidsFg.FgDict->nItems : 0;
}

tZidDictEntry *ZidsGetQuantInfo(int index)
{
    tZidDict *d = zidsFg.FgDict;
    return d && index >= 0 && index < d->nItems ? d->Items[index] : nullptr;
}

// Returns null while DictStatus is 1 or 2, so nobody gets an entry that a pending redefinition or
// removal is about to change. The locks are gone on return, so the pointer is not protected
// against later declarations.
tZidDictEntry *ZidsQuantLookup(const char *name)
{
    if (!zids.initialized || !name) return nullptr;
    Lock list(&zidsFg.DictEntryListMtx);
    Lock data(&zidsFg.NewDataMtx);
    if (zidsFg.DictStatus != 0) return nullptr;
    tZidDictEntry *e = findEntry(name, nullptr);
    return e && e->State != ZidEntry_Deleted ? e : nullptr;
}

void *ZidsGetVar(const char *name, int *code, tZidGetFunc *getter, tZidSetFunc *setter)
{
    tZidDictEntry *e = ZidsQuantLookup(name);
    return e ? zidDictGetVar(e, code, getter, setter) : nullptr;
}

// The list lock keeps declarations out while the entries are written; closing the file is left to
// the caller.
void ZidsDict2File(FILE *file)
{
    if (!zids.initialized || !file) return;
    Lock list(&zidsFg.DictEntryListMtx);
    zidDict2File(file, zidsFg.FgDict);
}

void ZidsDictParkValues(void)
{
    if (!zids.initialized) return;
    Lock list(&zidsFg.DictEntryListMtx);
    Lock data(&zidsFg.NewDataMtx);
    void *old = zidsFg.ParkedValues;
    zidsFg.ParkedValues = zidDictParkQuants(zidsFg.FgDict);
    free(old);
}
