// ZID server: the simulation program's side of the ZID protocol. Clients find the server through
// the broker, connect over TCP, receive the quantity dictionary, subscribe to quantities that
// arrive as UDP Data messages and exchange application messages. The cycle drives it through
// ZidsPoll; an I/O thread owns every socket. All functions return 0 or a count on success and a
// negative ZID error code (ZidStrError) on failure unless said otherwise.
#pragma once

#include "zid/Zid.h"
#include "zid/ZidDict.h"
#include "zid/ZidWire.h"

#include <cstdint>
#include <cstdio>

// ---- set-up, options and shut-down ----

enum {
    ZidsMaxClients = 32,      // clients at most
    ZidsMaxAllowedPeers = 32, // entries of the allowed-peer list
    ZidsMaxSyncGroups = 32,   // sync-group slots
    ZidsAppMsgMax = 16384,    // longest application payload sent; longer ones are cut
    ZidsAppMsgMaxOld = 768,   // the same for clients of version 105 and below
    ZidsNoTime = -999999      // last update time of a client or group that had none
};

// Option codes of ZidsSetOption (each followed by its value unless said otherwise).
enum {
    ZidsOpt_BrokerDirs = -1,      // text: directory list searched for the broker first
    ZidsOpt_ExplicitData = -2,    // int: data only through ZidsNewData
    ZidsOpt_None3 = -3,           // no value, no effect
    ZidsOpt_AllowedPeers = -4,    // text: "host:host..." allowed peers; "" allows every peer
    ZidsOpt_None5 = -5,           // no value, no effect
    ZidsOpt_TcpBufMaxWrite = -11, // int [bytes]: largest single write of a send buffer
    ZidsOpt_DataSockSend = -12,   // int [KiB]: socket send buffer of the UDP data sockets
    ZidsOpt_CmdSockSend = -13,    // int [KiB]: socket send buffer of the TCP sockets
    ZidsOpt_None14 = -14,         // no value, no effect
    ZidsOpt_BgPrio = -15,         // int: priority of the I/O threads
    ZidsOpt_QTimeoutToIO = -16,   // int [us]: longest wait of the I/O thread for the cycle
    ZidsOpt_QSizeToIO = -17,      // int [KiB]
    ZidsOpt_QSizeFromIO = -18,    // int [KiB]
    ZidsOpt_QSizeAppMsgs = -19,   // int [KiB]
    ZidsOpt_BgPfx = -20,          // text: thread and queue name prefix ("zid")
    ZidsOpt_RelaxedRedefs = -21,  // int: published quantities may be redefined
    ZidsOpt_CmdSendBuf = -22,     // int [KiB]: each client's TCP send buffer
    ZidsOpt_ZWindowBits = -23,    // int
    ZidsOpt_ZMemLevel = -24,      // int
    ZidsOpt_BgCPU = -25,          // int: processor of the I/O threads; < 0 none
    ZidsOpt_PollMsgsOnly = -26,   // int: ZidsPoll handles messages but delivers no data
    ZidsOpt_BrokerUseAsIs = -27,  // int: neither check nor start a local broker
    ZidsOpt_BulkMsgSleep = -28,   // int [ms]
    ZidsOpt_BulkMsgTimeout = -29, // int [ms]
    ZidsOpt_Realtime = -30,       // int: real-time mode
    ZidsOpt_SingleIOThread = -32, // int: no socket-watch thread
    ZidsOpt_Ignored = -4096,      // int: consumed, no effect
    ZidsOpt_Debug = -4098         // int: the library's debug flags
};

// Reads (code, value) pairs while the code is negative and stops at the first code >= 0; codes
// -3, -5 and -14 take no value. An unknown negative code aborts the process. Returns NULL.
void *ZidsSetOption(int code, ...);
// Starts the server: at most maxClients (<= 32) clients, subscriptions keep at most maxBacklog
// Data messages for repetition, clients may send application messages on the channels of
// admMask, data frequency at most maxFreq Hz (<= 0: 20000). 0, or -1 on failure.
int ZidsInit(int maxClients, int maxBacklog, int admMask, double maxFreq);
void ZidsExit(void);
// -22 CmdSendBufSize, -13 CmdSockSendSize, -12 DataSockSendSize [bytes], -10 published quantities,
// -8 size of the dictionary message [bytes]; -1 for any other code.
int ZidsGetSizeInfo(int code);

// ---- broker and announcement ----

// Replaces the announced texts (NULL leaves one unchanged; cut to 63, 63 and 255 bytes) and
// announces at once.
void ZidsSetInfo(const char *appClass, const char *versionText, const char *stateText);
// -1 broker not found or not started, 0 none started (one runs already, or it is remote),
// 1 started by this server, 2 used as it is. *path (optional): the executable found, or NULL.
int ZidsGetBrokerStatus(const char **path);
void ZidsSetBrokerDir(const char *dirs); // as option -1
int ZidsGetPid(void);                    // process id announced to the broker

// ---- clients ----

// Disconnects the client (0: every client) with the reason; 0 also when the request could not
// be queued.
int ZidsDisconnectClient(const char *reason, int clientId);
int ZidsDisconnect(const char *reason);
void ZidsRestart(void); // increments the restart id sent in Confirm and Data messages

int ZidsGetClientList(int ids[ZidsMaxClients]); // number of clients, their ids
uint32_t ZidsClientIP4Addr(int clientId);       // host order; 0 for an unknown client
const char *ZidsClientIdentity(int clientId);   // owned by the server; NULL when unknown
// Copies at most len - 1 characters and a NUL; the characters copied, -1 for an unknown client
// (or property) or len <= 0.
int ZidsClientGetIdentity(int clientId, char *buf, int len);
int ZidsClientGetProperty(int clientId, const char *name, char *buf, int len);
// A copy of the client's properties (free with ZidFreePropertyList); NULL when unknown.
tZidProperty *ZidsClientGetPropertyList(int clientId, int *count);
int ZidsClientStatus(int clientId); // ZidStatus_*, or -27
int ZidsClientUp(int clientId);     // 0: 1 when every client is up
int ZidsClientReady(int clientId);  // 0: 1 when no client waits for Ready or a dictionary

// ---- cycle interface ----

// Once per cycle by the poll thread: takes in what the I/O thread reported and delivers due
// data. time [s] is the application time for clients that asked for it.
void ZidsPoll(double time);
uint64_t ZidsSetPollTask(void); // registers the caller as the poll thread; its task id
// 1 when ZidsPoll has work or the I/O thread queues some within timeout_ms; 0 on time-out.
int ZidsWaitIO(int timeout_ms);

// I/O statistics of the interval since the previous read.
typedef struct tZidsIOStat {
    int32_t nPasses;         // passes of the I/O loop
    int32_t toIOUsed;        // ToIO: used bytes
    int32_t toIOSize;        // size [bytes]
    int32_t toIOWaiting;     // records waiting
    int32_t toIOSpare;       // 0
    int32_t toIOPut;         // records put by the foreground
    int32_t toIOTaken;       // records taken by the I/O thread
    int32_t fromIOUsed;      // FromIO: used bytes
    int32_t fromIOSize;      //
    int32_t fromIOWaiting;   //
    int32_t fromIOSpare;     // 0
    int32_t fromIOPut;       // records put by the I/O thread
    int32_t fromIOTaken;     // records handled by ZidsPoll
    int32_t appMsgsUsed;     // AppMsgsFromIO: used bytes
    int32_t appMsgsSize;     //
    int32_t appMsgsWaiting;  //
    int32_t appMsgsSpare;    // 0
    int32_t appMsgsOffered;  // hand-over attempts of received messages
    int32_t appMsgsTaken;    // messages taken by the foreground
    int32_t nClients;        // foreground clients
    int32_t nQuants;         // sum of the clients' subscribed quantities
    int32_t dataMsgsPerSec;  // Data messages per second of all clients
    int32_t dataBytesPerSec; // Data bytes per second of all clients
    int32_t appMsgsOffered2; // hand-over attempts again
    int32_t appMsgsBytes;    // bytes offered to AppMsgsFromIO
    int32_t appMsgsFailed;   // failed hand-overs (ZidsGetIOStat2 only)
    int32_t appDeliveries;   // deliveries of sent application messages
    int32_t appMsgsWritten;  // application messages written (unsafe path)
    int32_t appBytesSent;    // payload bytes of those deliveries
} tZidsIOStat;

// Fill the record (ZidsGetIOStat leaves appMsgsFailed unchanged), restart the interval and
// return the payload bytes sent.
int ZidsGetIOStat(tZidsIOStat *stat);
int ZidsGetIOStat2(tZidsIOStat *stat);

// ---- subscriptions, data delivery and sync groups ----

void ZidsNewData(double time); // explicit-data mode: delivers due data now
// One Data message to a client whose periodic updates are off: 1 queued, 0 nothing sent, -27.
int ZidsSendDataVec(int clientId, double time);
int ZidsSetQuantUpdate(int clientId, int on);           // 0 or -27
int ZidsGetQuantUpdate(int clientId);                   // the flag, or -27
int ZidsClientSetNextUpdate(int clientId, double time); // next update due at time; 0 or -1
// 0, or -1 for an unknown client; NULL outputs are skipped.
int ZidsClientGetUpdateInfo(int clientId, int *enabled, int *appTime, double *period, double *last);
// Into the log, for every client that lost data updates since the last call (a client's data
// the I/O thread could not send as fast as it fell due): how many of how many; then counts
// anew. The simulation core calls it at every run's end; a client that leaves is reported then.
void ZidsLogDataDrops(void);

int ZidsSyncGroupCreate(const char *name); // slot 0..31; all used: fatal
int ZidsSyncGroupLookup(const char *name); // slot, or -1
int ZidsSyncGroupClear(int index);         // 0, or -1
void ZidsSyncGroupDelete(int index);
const char *ZidsSyncGroupGetName(int index); // "" for an unused slot
int ZidsSyncGroupsList(int indices[ZidsMaxSyncGroups]);
int ZidsSyncGroupGetClients(int index, int ids[ZidsMaxClients]); // members, or -1
// 0; -1 unknown client; -2 unused group; -4 the client's period or time base differs.
int ZidsClientJoinSyncGroup(int clientId, int index);
int ZidsClientLeaveSyncGroup(int clientId);             // 0, or -1
int ZidsClientSyncGroup(int clientId);                  // slot, or -1
int ZidsSyncGroupSetNextUpdate(int index, double time); // 0, or -1

// ---- application messages ----

// To every client that takes the channel (To: that client; 0 every client). Payloads are cut to
// 16384 bytes.
void ZidsSendAppMsg(int channel, const void *data, int len);
void ZidsSendAppMsgTo(int channel, const void *data, int len, int clientId);
// The same, waiting for room instead of failing, and serving slow clients as far as possible.
void ZidsSafelySendAppMsg(int channel, const void *data, int len);
void ZidsSafelySendAppMsgTo(int channel, const void *data, int len, int clientId);
int ZidsCanTakeNewAppMsg(int len); // 1 when len more bytes leave ToIO at most 80 % full

// Takes the next received message: its serial number (0 when none waits). The payload is
// copied into buf of bufSize bytes (a longer ordinary message is cut to bufSize; of a big
// message only the first 16 bytes); *len its copied length. sender (optional): the client id.
int ZidsGetAppMsgFrom(int *channel, void *buf, int bufSize, int *len, int *sender);
int ZidsGetAppMsg(int *channel, void *buf, int bufSize, int *len);
// The message taken last (a big one in full) and *len its length; NULL when none.
const void *ZidsGetLastAppMsgBuf(int *len);

// Big messages of a client up to size bytes: 0; -27 unknown client, -21 size < 0, -22 client
// too old, -13 client not up.
int ZidsSetBigAppMsgSize(int clientId, int size);
int ZidsGetBigAppMsgSize(int clientId); // or -27

// ---- quantity declaration and dictionary publication ----
// states = first state * 65536 + number of states. 0, or -9 for an invalid declaration or a
// refused redefinition.

int ZidsDefDouble(const char *name, const char *unit, int props, double *address);
int ZidsDefDouble4(const char *name, const char *unit, int props, double *address);
int ZidsDefFloat(const char *name, const char *unit, int props, float *address);
int ZidsDefLong(const char *name, const char *unit, int states, int props, int32_t *address);
int ZidsDefInt(const char *name, const char *unit, int states, int props, int *address);
int ZidsDefULong(const char *name, const char *unit, int states, int props, uint32_t *address);
int ZidsDefUInt(const char *name, const char *unit, int states, int props, unsigned *address);
int ZidsDefShort(const char *name, const char *unit, int states, int props, short *address);
int ZidsDefUShort(const char *name, const char *unit, int states, int props,
                  unsigned short *address);
int ZidsDefChar(const char *name, const char *unit, int states, int props, char *address);
int ZidsDefUChar(const char *name, const char *unit, int states, int props, unsigned char *address);
int ZidsDefLLong(const char *name, const char *unit, int states, int props, int64_t *address);
int ZidsDefULLong(const char *name, const char *unit, int states, int props, uint64_t *address);

int ZidsUndef(const char *name); // 0, or -9 when no entry has the name
void ZidsPurge(void);            // removes every quantity not declared since the last ZidsReady
// Publishes the dictionary; blocks until the I/O thread has taken it (the poll thread must go on
// calling ZidsPoll when another thread waits here). 0, or ZidErr_NoMem (logged) when there was
// no memory to publish it: nothing is published then, and the next call tries again.
int ZidsReady(void);

int ZidsGetDictId(void);
int ZidsGetQuantCount(void);
tZidDictEntry *ZidsGetQuantInfo(int index); // 0 <= index < ZidsGetQuantCount()
// The entry; NULL when unknown, deleted, or while a dictionary change is pending.
tZidDictEntry *ZidsQuantLookup(const char *name);
void *ZidsGetVar(const char *name, int *code, tZidGetFunc *getter, tZidSetFunc *setter);
void ZidsDict2File(FILE *file);
void ZidsDictParkValues(void); // values stay readable after their variables are gone
