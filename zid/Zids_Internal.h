// ZID server internals shared by its modules: the settings, the three queues and the records
// that travel on them, the I/O thread's client records, the foreground's client table, sync
// groups and dictionary state, and the statistics. Nothing here is for users of the server.
#pragma once

#include "zid/ZidQueue.h"
#include "zid/Zids.h"
#include "zid/ZidSock.h"
#include "zid/ZidSubscr.h"

#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <sys/types.h>

// ---- settings ----

struct tZidsCfg {
    int InRealtimeMode = -1;       // non-zero: the foreground never waits for queue space
    int SingleIOThread = -1;       // non-zero: no socket-watch thread
    int QTimeoutToIO = -1;         // [us] longest wait of the I/O thread for ToIO
    int64_t QTimeoutToIO_ns = -1;  // derived: the receive time-out of ToIO [ns]
    int QSizeToIO_kb = 4096;       // [KiB]
    int QSizeFromIO_kb = 64;       // [KiB]
    int QSizeAppMsgs_kb = 512;     // [KiB]
    char *BackgroundPfx = nullptr; // thread and queue name prefix (owned); NULL reads "zid"
    int BackgroundPrio = -999999;  // priority of the I/O threads; < -100000: task default
    int BackgroundCPU = -1;        // processor of the I/O threads; < 0: none
    int BrokerUseAsIs = 0;         // non-zero: neither check nor start a local broker
    char *BrokerDirs = nullptr;    // directories searched for the broker first (owned)
    int ModePollMsgsOnly = 0;      // ZidsPoll delivers no data
    int ModeExplicitData = 0;      // data only through ZidsNewData
    int CmdSendBufSize = 130000;   // [bytes] each client's TCP send buffer
    int CmdSockSendSize = 0;       // [bytes] SO_SNDBUF of the TCP sockets; <= 0: 520000
    int DataSockSendSize = 0;      // [bytes] SO_SNDBUF of the UDP data sockets; <= 0: 131072
    int TcpBufMaxWrite = -1;       // [bytes] largest write of a send buffer; -1 no limit
    int ZWindowBits = 12;          // zlib stream of the dictionary messages
    int ZMemLevel = 7;             //
    int BulkMsgSleep_ms = 50;      // pause between two attempts of a safe send
    int BulkMsgTimeout_ms = 2000;  // total pause after which a safe send gives up
    int IOQueueWait_ms = 5000;     // longest wait of the I/O thread for room in FromIO
    uint32_t AllowedPeers[ZidsMaxAllowedPeers]; // IPv4, host order
    int nAllowedPeers = 0;                      // 0: every peer allowed
    int maxClients = 0;                         // at most ZidsMaxClients
    int maxServerBacklog = 0;                   // longest data queue a client may request
    uint32_t ServerAdmMask = 0;                 // channels on which clients may send to the server
    double MaxServerFreq = 20000.0;             // [Hz] highest data frequency
};
extern tZidsCfg ZidsCfg;

const char *zidsPfx(void); // BackgroundPfx or "zid"

// ---- queue records ----
// Every record starts with its int32 type. Records are written and read with memcpy (the queue
// only guarantees 4-byte alignment); variable parts follow the fixed record.

enum {
    ToIO_Echo = 0,
    ToIO_Disconnect = 4, // tToIOClient + reason text
    ToIO_SetInfo = 5,    // tToIOSetInfo + the given texts, each with its NUL
    ToIO_Announce = 6,   // tToIOType
    ToIO_AppMsg = 7,     // tToIOAppMsg + payload
    ToIO_Restart = 9,    // tToIOType
    ToIO_TakeDict = 10,  // tToIOTakeDict
    ToIO_Data = 13,      // tToIOData + the Data message image (24-byte head + values)
    ToIO_BigSize = 14,   // tToIOBigSize
    ToIO_Free = 15,      // tToIOFree
    ToIO_Sockets = 16    // tToIOSockets
};

enum {
    FromIO_Echo = 0,
    FromIO_AddClient = 1,  // tFromIOAdd + connect tags
    FromIO_Status = 2,     // tFromIOStatus
    FromIO_DelClient = 3,  // tFromIOClient
    FromIO_DictTaken = 11, // tFromIOResult
    FromIO_Subscribe = 12  // tFromIOSubscribe
};

enum {
    AppRec_Msg = 7, // tAppRec + payload
    AppRec_Big = 8  // tAppRec (payload in the sender's big buffer)
};

struct tToIOType {
    int32_t type;
};
struct tToIOClient {
    int32_t type;
    int32_t clientId; // 0: every client
};
struct tToIOSetInfo {
    int32_t type;
    int32_t has[3]; // application class, version text, state text: 1 when given
};
struct tToIOAppMsg {
    int32_t type;
    int32_t channel;
    int32_t len;      // payload bytes
    int32_t clientId; // 0: every client
    int32_t safe;     // 1: safe send
};
struct tToIOTakeDict {
    int32_t type;
    int32_t reply; // 1: confirm through FromIO
    tZidDict *dict;
};
struct tToIOData {
    int32_t type;
    int32_t dictId;
    int32_t clientId;
    int32_t subsId;
    int32_t len;     // bytes of the Data message image that follows
    int32_t skipped; // updates of the client dropped since its last record: its sequence skips
    int32_t share;   // the client's slot in zidsFg.Shares, -1 none
};
struct tToIOBigSize {
    int32_t type;
    int32_t clientId;
    int32_t bigId;
    int32_t bigSize;
};
struct tToIOFree {
    int32_t type;
    void *block; // free()d by the I/O thread
};
struct tToIOSockets {
    int32_t type;
    int32_t eventClass; // 1 listening socket, 2 client sockets, 3 both
};

// Subscription settings, made by the I/O thread and kept by the foreground.
struct tZidsSubs {
    double scale;        // ticks per second of the update clock
    double period;       // [s]; 0: every cycle
    int periodTicks;     // (int)(scale * period + 0.5)
    int appTime;         // time stamps of the application rather than the library's clock
    int dataSize;        // [bytes] of one Data message
    int nQuants;         // subscribed quantities
    tZidSubsItem *items; // resolved items (owned; freed by the I/O thread)
    int updatesEnabled;  // periodic updates on
};

struct tFromIOAdd {
    int32_t type;
    int32_t clientId;
    int32_t status;
    uint32_t chanMask;
    int32_t version;
    uint32_t peerAddr; // host order
    int32_t tagsLen;   // bytes of connect tags that follow (0: none)
};
struct tFromIOStatus {
    int32_t type;
    int32_t clientId;
    int32_t status;
};
struct tFromIOClient {
    int32_t type;
    int32_t clientId;
};
struct tFromIOResult {
    int32_t type;
    int32_t result;
};
struct tFromIOSubscribe {
    int32_t type;
    int32_t clientId;
    int32_t subsId;
    tZidsSubs subs;
};

struct tZidsBigBuf; // below
struct tAppRec {
    int32_t type;
    int32_t channel;
    int32_t len;      // payload bytes
    uint32_t serial;  // the message's serial number
    int32_t sender;   // client id
    int32_t bigId;    // big messages: the id the message carried
    tZidsBigBuf *big; // big messages: the sender's big read buffer
};

// Copies a record into or out of a queue block.
template <typename T>
static inline void zidsPutRec(void *block, const T &rec)
{
    memcpy(block, &rec, sizeof rec);
}
template <typename T>
static inline T zidsGetRec(const void *block)
{
    T rec;
    memcpy(&rec, block, sizeof rec);
    return rec;
}
static inline int32_t zidsRecType(const void *block)
{
    int32_t t;
    memcpy(&t, block, 4);
    return t;
}

// ---- server state shared by both sides ----

enum { ZidsNStats = 13 };

struct tZidsServer {
    int initialized;                         // ZidsInit succeeded and ZidsExit has not cleaned up
    int exitDone;                            // the first ZidsExit has freed everything
    tZidRtQueue *ToIO;                       // foreground -> I/O thread
    tZidRtQueue *FromIO;                     // I/O thread -> foreground
    tZidRtQueue *AppMsgsFromIO;              // received application messages
    tZidSocket BrokerSock;                   // UDP socket to the broker
    struct sockaddr_in BrokerAddr;           // the broker's address
    uint32_t BrokerIP;                       // host order
    uint16_t BrokerPort;                     //
    int BrokerStatus;                        // -1 .. 2 (ZidsGetBrokerStatus)
    char *BrokerPath;                        // executable found (owned), NULL when none
    pid_t BrokerPid;                         // process started by this server; 0 when none
    tZidSocket AnchorSock;                   // listening TCP socket
    int AnchorPort;                          // its port
    tZidAnnounce ServerInfo;                 // announced to the broker
    uint32_t InfoPid;                        // process id announced as "PID"
    std::atomic<int> stop;                   // the I/O threads end
    tZidTask *ioTask;                        // the I/O thread
    tZidTask *watchTask;                     // the socket-watch thread (NULL in single-thread mode)
    std::atomic<int> ioRunning;              // the I/O thread's body runs
    std::atomic<int> watchRunning;           // the socket-watch thread's body runs
    tZidMutex waitIOLock;                    // ZidsWaitIO
    tZidSem *waitIOSem;                      //
    std::atomic<int> waitIOWaiting;          // the foreground waits in ZidsWaitIO
    tZidSem *sockWatchSem;                   // the I/O thread has handled the socket activity
    tZidMutex sockListLock;                  // guards the socket list of the watch thread
    int wakeFd;                              // eventfd that wakes the watch thread's poll
    std::atomic<uint32_t> stats[ZidsNStats]; // statistics counters
    tZidMutex statLock;                      // the foreground's increments of counter 1
    int RestartId;                           // 8 bits, sent in Confirm and Data
    int NextClientId;                        // next client id
};
extern tZidsServer zids;

// Counter increments.
static inline void zidsCount(int i, uint32_t n = 1)
{
    zids.stats[i].fetch_add(n, std::memory_order_relaxed);
}

// ---- I/O side ----

// A client's big read buffer, lent to the foreground while it holds a big message.
struct tZidsBigBuf {
    tZidCmdReadBuf rb;        // the buffer
    std::atomic<int> inFgUse; // the foreground holds a message in it
    int released;             // its client is gone; free once the foreground returns it
};

// One accepted TCP connection (I/O thread only).
struct tZidsClient {
    int id;                 // never reused within a run
    int status;             // ZidStatus_*
    tZidSocket cmdSock;     // accepted TCP socket
    tZidSocket dataSock;    // UDP socket connected to the client's data port
    int version;            // client protocol version
    uint32_t chanMask;      // channels the client takes
    uint32_t appSerial;     // serial of the last application message sent
    int queueLen;           // accepted data-queue length
    int dataPortAnnounced;  // "DATAPORT" sent
    uint32_t peerAddr;      // host order; 0 when unknown
    int subsId;             // counts subscriptions (8 bits on the wire)
    int dataSize;           // bytes of one Data message; 0 when none
    uint32_t dataSeq;       // number of the last Data message sent
    tZidQueue dataQueue;    // the last Data messages, for Repeat
    int dataQueueUp;        // dataQueue initialised
    int handOverPending;    // a received message waits for room in AppMsgsFromIO
    int bigSwitchDelayed;   // a big message waits for the foreground to return the buffer
    int bigResizePending;   // resize the big buffer once the foreground returns it
    int bigId;              // agreed big-message id
    int bigSize;            // announced big-message size
    tZidsBigBuf *big;       // big read buffer (in BigBuffers)
    tZidCmdReadBuf readBuf; // ordinary command messages
    tZidCmdReadBuf *curBuf; // readBuf or &big->rb
    tZidTcpBuf tcpBuf;      // pending TCP output
    int incompatible;       // too old for a new dictionary form
    int announced;          // the foreground was sent its add-client record
    int dropPending;        // a record about it could not be queued: drop it in the next pass
};

enum { ZidsMaxBigBuffers = 64 };

struct tZidsIO {
    tZidsClient *Clients[ZidsMaxClients]; // dense
    int nClients;
    tZidDict *ActiveDict; // published duplicate
    uint8_t *DataDictMsg; // Accept / Accept2 for new clients
    int DataDictMsgLen;   //
    int DictNQuants;      // entries of the published dictionary
    int UseZlib;          // dictionary messages in zlib form from now on
    int ZStreamUp;        // zidInitZStream done
    uint8_t *BuildBuf;    // messages built by the I/O thread
    uint8_t *DeltaBuf;    // dictionary change message
    tZidsBigBuf *BigBuffers[ZidsMaxBigBuffers];
    int nBigBuffers;
    int PurgeNeeded;
    int qDelay_us;       // ZIDQDELAY; < 0 none
    int qDelayRead;      // ZIDQDELAY read
    int firstRecordSeen; //
    int FromIOStalled;   // a wait for room in FromIO ran out; no waiting until room is found
    // Delete records of announced clients that found no room in FromIO; they go out before any
    // other FromIO record. At most one per client the foreground knows, so the table suffices.
    int OwedDel[ZidsMaxClients];
    int nOwedDel;
};
extern tZidsIO zidsIO;

// ---- foreground side ----

struct tZidsSyncGroup;

// What one client's Data records hold of ToIO: the cycle counts what it queued in the client's
// record, the I/O thread here what it took, so that a client whose data the I/O thread cannot
// send as fast as it falls due fills its own share of the ring and loses its own updates, not
// the others'. Slots outlive the foreground records whose records may still be in the ring.
struct tZidsShare {
    std::atomic<int> clientId; // owner; 0 free
    std::atomic<int64_t> taken; // bytes of the owner's Data records the I/O thread took
};

struct tZidsFgClient {
    int id;                 // client id of the I/O side
    int status;             // last status reported
    uint32_t chanMask;      // channels the client takes
    int version;            // client protocol version
    uint32_t peerAddr;      // host order
    int subsId;             // of the current subscription
    tZidsSubs subs;         // subscription settings
    double last;            // last update time [s]; ZidsNoTime when none
    tZidsSyncGroup *group;  // sync group, or NULL
    int bigId;              // 16 bits, incremented by ZidsSetBigAppMsgSize
    int bigSize;            // size last set
    tZidsBigBuf *bigHeld;   // big buffer whose message the foreground holds
    char *identity;         // "IDENTITY" (owned); "" when none
    tZidPropertySet *props; // "+name=value" connect tags
    // Data path (under NewDataMtx)
    int share;          // slot in zidsFg.Shares, -1 none
    int64_t queued;     // bytes of Data records queued in ToIO (taken: the slot's)
    uint32_t skipped;   // updates dropped since the last one queued
    uint32_t nDue;      // updates due since the last report of drops
    uint32_t nDropped;  // of them dropped
};

struct tZidsSyncNode {
    int clientId;          // -1 when free
    tZidsFgClient *client; //
    tZidsSyncNode *next;   //
};

struct tZidsSyncGroup {
    char name[32];          // at most 31 characters
    tZidsSyncNode *members; // most recently joined first
    int count;              // members; -1 marks a free slot
    int appTime;            // time base of the members; -1 while none fixed it
    double period;          // [s]
    double last;            // last update time [s]; ZidsNoTime when none
};

struct tZidsFg {
    tZidsFgClient *FgClients[ZidsMaxClients]; // dense
    // Changed by the poll thread under both locks; atomic, so that a sender may see an empty
    // table without the client lock.
    std::atomic<int> nFgClients;
    tZidMutex FgClientsMtx;         // the client table and records
    tZidMutex NewDataMtx;           // subscriptions, update times, entry addresses, DictStatus
    tZidMutex DictEntryListMtx;     // the entry list of FgDict
    tZidSem *NewDictSem;            // end of a dictionary hand-over
    tZidDict *FgDict;               // declarations
    int DictStatus;                 // 0 published, 1 changed, 2 hand-over in progress
    void *ParkedValues;             // ZidsDictParkValues
    std::atomic<uint64_t> PollTask; // task id of the poll thread; 0 none
    double ServerInfoTime;          // [ms] last announce request
    tZidsSyncGroup SyncGroups[ZidsMaxSyncGroups];
    tZidsSyncNode SyncNodes[ZidsMaxClients];
    tZidsShare Shares[ZidsMaxClients];
    // last-message buffer
    const uint8_t *lastMsg; // bytes of the message taken last, NULL when none
    int lastMsgLen;         //
    int lastMsgClient;      // client whose big buffer holds it; -1 ordinary
    tZidsBigBuf *lastBig;   // that big buffer
};
extern tZidsFg zidsFg;

// ---- shared operations ----

// Foreground: a ToIO block of size bytes, waiting for room as foreground requests do (counted).
// NULL when none was found.
void *zidsAllocToIO(size_t size);
// I/O thread: a FromIO block of size bytes, after the delete records still owed. Waits every 10 ms
// for room, at most IOQueueWait_ms; once such a wait has run out, later calls do not wait until
// room is found again (the foreground takes nothing). NULL when no room was found, when the block
// can never fit the ring, or when the server stops: the caller drops what the record stood for.
void *zidsIOAllocWait(size_t size, const char *what);
// I/O thread: sends the delete records still owed as far as there is room; true when none is
// left.
bool zidsFlushOwedDeletes(void);
// I/O thread: sends a block of FromIO or AppMsgsFromIO and wakes a foreground in ZidsWaitIO.
int zidsIOSend(tZidRtQueue *q, void *block, size_t size);

// I/O side (ZidsIO.cpp)
void zidsPollIO(void); // one pass of the I/O loop
int zidsStartThreads(void);
void zidsStopThreads(void);
void zidsSetClientStatus(tZidsClient *c, int status);
void zidsDeleteClient(tZidsClient *c, const char *where);
void zidsDisconnectClientRec(tZidsClient *c, const char *reason);
void zidsRejectClient(tZidsClient *c);
void zidsDeleteAllClients(const char *reason); // ZidsExit
tZidsClient *zidsFindClient(int id);
void zidsPurgeBigBuffers(void);
void zidsResetReadBufs(tZidsClient *c);
int zidsHandleCmdMsg(tZidsClient *c, const uint8_t *msg, int len);

// Broker (ZidsBroker.cpp)
int zidsBrokerCheck(void);                    // step 6 of ZidsInit; -1 fails ZidsInit
void zidsServerInfoInit(void);                // step 9
void zidsIOSetInfo(const void *rec, int len); // ToIO type 5
void zidsIOAnnounce(void);                    // ToIO type 6
void zidsDenounce(void);
void zidsBrokerCleanup(void);

// Dictionary (ZidsDict.cpp)
int zidsDictInit(void); // foreground and I/O dictionaries; first hand-over
void zidsDictCleanup(void);
void zidsIOTakeDict(int reply, tZidDict *dict);   // ToIO type 10
void zidsFgDictTaken(int result, int onIOThread); // confirmation
int zidsHandleDictAccept(tZidsClient *c, const uint8_t *msg, int len);

// Subscriptions and data (ZidsData.cpp)
int zidsHandleSubscribe(tZidsClient *c, const uint8_t *msg, int len);
int zidsHandleReady(tZidsClient *c, const uint8_t *msg, int len);
int zidsHandleRepeat(tZidsClient *c, const uint8_t *msg, int len);
void zidsIOSendData(const void *rec, int len); // ToIO type 13
void zidsFgSubscribe(const void *rec);         // FromIO type 12
void zidsFgDropSubscription(tZidsFgClient *fc, int onIOThread);
void zidsDeliverData(double appTime, int force); // due test for every ready client
void zidsSyncRemoveClient(tZidsFgClient *fc);    // under the client lock
void zidsSyncInit(void);
void zidsFgStatusChanged(tZidsFgClient *fc, int oldStatus);
void zidsShareTake(tZidsFgClient *fc); // a slot for a new foreground client
void zidsShareGive(tZidsFgClient *fc); // its slot back
void zidsLogDrops(tZidsFgClient *fc);  // the client's dropped updates into the log (both locks)

// Application messages (ZidsAppMsg.cpp)
void zidsIOWriteAppMsg(const void *rec, int len); // ToIO type 7
int zidsHandleAppDef(tZidsClient *c, const uint8_t *msg, int len);
int zidsRetryHandOver(tZidsClient *c); // 1 handed over, 0 still pending
int zidsBigHeader(tZidsClient *c);     // reader result 1: -1 delete, 0 stop, 1 read on
int zidsHandleBig(tZidsClient *c, const uint8_t *msg, int len);
void zidsIOBigSize(const void *rec);     // ToIO type 14
void zidsFgReturnBig(tZidsFgClient *fc); // under the client lock
void zidsReturnLastBig(void);            // ZidsPoll step 3

// Foreground (ZidsPoll.cpp)
void zidsFgInit(void);
void zidsFgCleanup(void);
tZidsFgClient *zidsFgFind(int id); // under the client lock
int zidsIsPollThread(void);
void zidsRegisterPollThread(void);
