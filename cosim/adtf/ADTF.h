// ADTF coupling: data exchange with a running ADTF session. The program subscribes to the
// session's plug-in over UDP or TCP, receives input streams into quantities and sends output
// streams from quantities at their own rates, each laid out by its data description; it can
// follow or drive the session's run level through the session's RPC library and pace its
// cycle against it. Everything runs in the main cycle thread and takes no lock.
#pragma once

#include "core/rt/Log_Peer.h"
#include "cosim/adtf/ADTF_Stream.h"

#include <netinet/in.h>

#include <cstdint>

struct tInfo;

// Run levels the coupling asks of the session (0..5; above 5: none known).
enum {
    ADTF_RunLevelNone = -1,
    ADTF_RunLevelReady = 4,   // the program is idle
    ADTF_RunLevelRunning = 5, // a test run starts or simulates
    ADTF_RunLevelMax = 5
};

// Status values of ADTF_GetState, as the GUI shows them.
enum {
    ADTF_StatSubscribing = 1,
    ADTF_StatConnected = 2,
    ADTF_StatUnsubscribing = 3,
    ADTF_StatNotConnected = 4
};

// Directions of user data requests.
enum { ADTF_ReqPointer = 0, ADTF_ReqRecv = 1, ADTF_ReqSend = 2 };

// One user data request: a part of a stream copied from or to a buffer of the user's each
// cycle, or reached through a pointer of the user's.
typedef struct tADTF_Request {
    char name[128];    // the requested part (a prefix of element names); "" for a free slot
    uint32_t dir;      // ADTF_ReqPointer, ADTF_ReqRecv, ADTF_ReqSend
    void *userData;    // the user's buffer (receive and send requests)
    void **cell;       // where the part's address is kept; NULL for a free slot
    uint32_t userLen;  // length of the user's buffer
    uint32_t partSize; // span of the part in the stream's data buffer
    tADTF_Stream *stream;
    uint8_t ownCell; // the coupling allocated the cell (receive and send requests)
} tADTF_Request;

typedef struct tADTF {
    int active;        // 1 while switched on ("ADTF.active")
    int state;         // link state (ADTF_Unsubscribed ... ADTF_UnsubscribeSent)
    char *reinitFName; // parameter file of the last GUI "Reinit", or NULL
    char *ddlFName;
    int ddlVersion;
    char *ddlVersionStr;
    int adtfVersion; // 2 for "ADTF.Version" "3"
    tInfo *inf;      // the coupling's parameter file
    int useTCP;
    char *udpHost;
    uint16_t udpRecvPort, udpSendPort;
    int udpRecvSock, udpSendSock;
    struct sockaddr_in sendAddr;
    double udpRecvTimeout; // s of silence after which a UDP link unsubscribes
    char *tcpHost;
    uint16_t tcpPort;
    int tcpSock;
    uint32_t syncMode;
    char *syncStreamIn, *syncStreamOut, *syncSigIn, *syncSigOut;
    int syncCycleCount;
    uint32_t syncCountIn, syncCountOut;
    uint32_t *syncSigInPtr, *syncSigOutPtr;
    uint16_t syncExpUpdCycleCount;
    double syncTimeout;
    uint32_t syncStep, syncMaxPermDev;
    double syncTimeDiff;
    int64_t timeOffset;  // µs: the session's time stamps minus 10^6 x wall clock
    int64_t lastRecvTS;  // µs
    int64_t estimatedTS; // µs
    double lastRecvWC;
    uint32_t nOutStreams;
    tADTF_Stream *outStreams;
    uint32_t nInStreams;
    tADTF_Stream *inStreams;
    uint32_t nRequests, nRequestsAlloc;
    tADTF_Request *requests;
    uint8_t initialized;
    double subscribeDeadline;
    double versionTimeout;
    double subscribedWC;
    uint8_t initFailed;
    int useDVA;
    uint8_t syncRunLevel;
    char *hostURL;
    int runLevelInitial, runLevelCurrent;
    void *rpcLib;
    char *bindAddr;    // local address of the UDP receive socket ("" any)
    uint32_t nRefused; // received messages not taken (ADTF_LinkRefuse)
    int pluginVersion;
    char peer[80];         // the session's address as messages name it ("host:port")
    uint32_t nForeign;     // datagrams of other senders than the session, not taken
    tLogPeerFaults peerFaults; // what the session and other senders sent wrong: warned once per
                               // sender and kind, then counted (reported as the link closes;
                               // its nFault the quantity ADTF.nPeerFaults)
} tADTF;

extern tADTF adtf;

// Consulted before each output stream is sent (stream name, cycle number): negative skips the
// stream for this period. NULL unless user code sets it.
extern int (*ADTF_TxHookFct)(const char *streamName, uint64_t cycle);
// Where the status messages to the GUI go (ZidsSendAppMsg; tests put their own in).
extern void (*ADTF_AppMsgSend)(int channel, const void *data, int len);
// The program's numeric version sent to the plug-in as "vk_version" (140000 for 14.0); app/
// fills it from the core's program information before the first test run, 0 until then.
extern int ADTF_ProgramVersion;

// ---- life cycle, called by the core ----

int ADTF_Init(void);
int ADTF_In(void);
int ADTF_Out(void);
int ADTF_IsReady(void); // 1 when the coupling does not hold the start
int ADTF_UpdateMapping(void);
int ADTF_ZidMsg_Eval(int channel, const char *msg, int len); // 0 taken, -1 not
int ADTF_ZidMsg_Send(void);
int ADTF_End(void);
int ADTF_Cleanup(void);

int ADTF_GetState(void); // ADTF_StatSubscribing ... ADTF_StatNotConnected
// The coupling's parameter file: always a handle, empty when nothing could be read.
tInfo *ADTF_ReadConfig(const char *fname);
int ADTF_SetupInterface(void); // 0 or -1

// ---- run level through the session's RPC library (-1 or nothing while none is loaded) ----

int ADTF_RPC_LoadLibrary(const char *path); // 0 or -1
void ADTF_RPC_UnloadLibrary(void);
int ADTF_RPC_Init(const char *url);
void ADTF_RPC_Cleanup(void);
int ADTF_RPC_SetupConnection(const char *host, uint16_t port, int tcp);
// The session's last answer as the library read it, NULL when the library does not tell (the
// entry point "ADTF_RPC_LastAnswer" is optional): what a message names besides the result.
const char *ADTF_RPC_LastAnswer(void);
int ADTF_RPC_GetRunlevel(void);
int ADTF_RPC_SetRunlevel(int level);
void ADTF_RPC_ResetRunlevel(void);
void ADTF_RPC_SyncRunlevel(void);

// ---- transport ----

int ADTF_SendData(const char *id, const void *payload, uint32_t size); // 0 or -1
int ADTF_SendMsg(const char *id);
int ADTF_SendStream(tADTF_Stream *stream); // 0, -1 on a send error
// Length of the message handled (or of another sender's datagram, taken off the socket and not
// handled; 1 for an empty datagram), 0 nothing, -1 socket error.
int ADTF_Receive(void);
void ADTF_CloseSockets(void);
void ADTF_CloseConnection(void);

// ---- quantities and user access ----

void ADTF_DeclQuants(void);
void ADTF_StopMapping(void);
// The first element of the part called name, *size its span; dir ADTF_ReqRecv searches the
// input streams, ADTF_ReqSend the output streams, ADTF_ReqPointer both.
tADTF_Element *ADTF_GetElement(const char *name, uint32_t *size, int dir, tADTF_Stream **stream);
void ADTF_RegisterRequestedData(void);
// direction 'R'/'r' receive, 'S'/'s' send. The request's index, -1 for a NULL name or buffer
// or a name longer than 127 characters.
int ADTF_RequestData(const char *name, void *data, uint32_t length, char direction);
// The part's size with *pointer at its first byte; -2 for a NULL argument, -3 when no part of
// that name exists (*pointer NULL).
int ADTF_GetDataPtr(const char *name, void **pointer);
int ADTF_DeleteDataRequest(uint32_t index);
int ADTF_DeleteDataRequest_byName(const char *name);
void ADTF_UpdateRequestPointers(void);
