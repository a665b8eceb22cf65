// ZID client library: the client side of the ZID protocol for tests and tools. Finds servers
// through the broker, connects over TCP, keeps the server's dictionary up to date (full, delta
// and zlib forms, answering changes with DictAccept), subscribes to quantities and reads their
// Data messages over UDP, and sends and receives application and big messages. One thread per
// client; every wait is bounded by the caller's time-out.
#pragma once

#include "zid/Zid.h"
#include "zid/ZidDict.h"
#include "zid/ZidSock.h"
#include "zid/ZidSubscr.h"
#include "zid/ZidWire.h"

#include <cstdint>

// ---- finding servers ----

// Asks the broker (ZIDBROKERIP, ZIDBROKERPORT) for its server list; up to max servers into list
// (third = the server's IPv4 address, network order). The number of servers, 0 when none or no
// reply came within timeout_ms, -1 when the query could not be sent.
int ZidClientFindServers(tZidAnnounce *list, int max, int timeout_ms);
// The first server whose application class is appClass (NULL: any) and whose port is port
// (0: any), polling the broker until it lists one or timeout_ms passed. 1 found, 0 not.
int ZidClientFindServer(tZidAnnounce *info, const char *appClass, int port, int timeout_ms);

// ---- connection ----

struct tZidClientInbox; // received application messages (internal)

typedef struct tZidClient {
    tZidSocket sock;     // TCP connection to the server (non-blocking)
    tZidSocket dataSock; // UDP socket receiving Data messages
    int dataPort;        // its port (host order)
    int version;         // protocol version this client announces
    int status;          // ZidStatus_* as the client sees it
    char reason[64];     // reason text of a Disconnect from the server
    tZidCmdReadBuf rb;   // reads the server's messages
    uint32_t serverMask; // channels on which the server takes application messages
    int serverVersion;   // from Accept / Accept2
    int swap;            // server byte order differs from ours
    tZidDict *dict;      // the server's published dictionary
    int lastDictKind;    // kind of the last dictionary message (5, 29, 17, 30)
    int nDictChanges;    // change messages received
    uint32_t appSerial;  // serial of the last application message sent
    int subsCounter;     // subscriptions sent (answered in DictAccept)
    // subscription
    int nReqs;             // quantities asked for
    tZidSubsRequest *reqs; // the requests (names owned in reqNames)
    char **reqNames;       // copies of the names
    tZidSubsItem *items;   // resolved items (canonical order)
    void *values;          // 8-byte slot per request
    int nItems;            // items
    int dataSize;          // expected Data message length
    int confirmed;         // Confirm received for the current subscription
    int queueLen;          // accepted queue length
    int restartId;         // from Confirm
    int serverDataPort;    // from Confirm ("DATAPORT"), -1 when not sent yet
    uint32_t firstSeq;     // sequence number announced in Ready
    uint32_t lastSeq;      // last Data sequence number stored
    uint32_t nData;        // Data messages stored
    uint32_t nLost;        // sequence numbers skipped between stored messages
    uint32_t nStale;       // Data messages of another subscription or size, ignored
    // big messages
    int bigId;       // id from the last BigConfig
    uint32_t bigMax; // largest Big message [bytes] the server accepts, 0 none
    struct tZidClientInbox *inbox;
} tZidClient;

// Connects to the server at ip (host order) and port and waits for its Accept (at most
// timeout_ms). identity and props (optional) travel as connect tags; chanMask: channels the
// client takes; version: protocol version to announce (0: this library's). NULL on failure,
// with *error (optional): ZidErr_Refused when rejected, ZidErr_Timeout, ZidErr_System ...
tZidClient *ZidClientConnect(uint32_t ip, int port, const char *identity,
                             const tZidPropertySet *props, uint32_t chanMask, int version,
                             int timeout_ms, int *error);
// Sends Disconnect when sayGoodbye, closes the sockets and frees the client.
void ZidClientClose(tZidClient *c, int sayGoodbye);

// Waits at most timeout_ms for one message of the server and handles it: dictionaries are
// applied (a change is answered with DictAccept and drops the subscription), Confirm is answered
// with Ready, application messages go to the inbox, BigConfig is stored, Disconnect and Reject
// end the connection. The kind handled; 0 on time-out; ZidErr_ServerDown when the connection
// ended; another negative code for a damaged message.
int ZidClientPoll(tZidClient *c, int timeout_ms);
// Polls until a message of the kind was handled (1), timeout_ms passed (0) or the connection
// ended (negative).
int ZidClientWaitFor(tZidClient *c, int kind, int timeout_ms);

// ---- subscription and data ----

// Subscribes to n quantities by name; period_ms as in Subscribe; frequency (optional) and
// useAppTime go as tags. Requests whose names the dictionary lacks get no slot. 0 when sent
// (wait for Confirm with ZidClientWaitFor), negative on failure.
int ZidClientSubscribe(tZidClient *c, const char *const *names, int n, int period_ms, int queueLen,
                       const double *frequency, int useAppTime);
int ZidClientFound(const tZidClient *c, int i);    // 1 when request i found its quantity
double ZidClientValue(const tZidClient *c, int i); // value of request i as double
// Receives Data messages for at most timeout_ms until one of the current subscription was
// stored: 1; 0 on time-out; negative on a socket error.
int ZidClientRecvData(tZidClient *c, int timeout_ms);
int ZidClientRepeat(tZidClient *c, int n, const uint32_t *seqs); // asks for Data again

// ---- application messages ----

int ZidClientSendAppMsg(tZidClient *c, int channel, const void *data, int len);
// A Big message with the id of the last BigConfig; ZidErr_InvalidParam when it exceeds bigMax.
int ZidClientSendBig(tZidClient *c, int channel, const void *data, int len);
// Takes the oldest received application message: its serial; 0 when none. Copies at most size
// bytes; *len the payload length.
int ZidClientGetAppMsg(tZidClient *c, int *channel, void *buf, int size, int *len);
// Waits until an application message arrives (handling everything else meanwhile); 1 or 0.
int ZidClientWaitAppMsg(tZidClient *c, int timeout_ms);

// Sends bytes as they are (for protocol tests). 0 or negative.
int ZidClientSendRaw(tZidClient *c, const void *data, int len);
