// ADAS platform link: the vehicle's geographic position, speeds and times sent over UDP to an
// outside ADAS research platform, which answers a hello and sends CAN frames, collected in a
// queue for user code. One link per test run ("ADASRP.Host", "ADASRP.Port" of the simulation
// parameters); main cycle thread only, the socket non-blocking.
#pragma once

#include "core/rt/Log_Peer.h"

#include <netinet/in.h>

#include <cstdint>

// Datagram kinds.
enum {
    ADASRP_KindHello = 1,
    ADASRP_KindStop = 2,
    ADASRP_KindPosition = 5,
    ADASRP_KindCAN = 6,
    ADASRP_KindCANList = 7
};
enum {
    ADASRP_ProtoCurrent = 0x0101,
    ADASRP_ProtoOld = 0x0100,
    ADASRP_SubVersion = 0x0100,
    ADASRP_RecvBufSize = 256,
    ADASRP_MaxFrames = 10, // frames of one received datagram
    ADASRP_HeaderSize = 8,
    ADASRP_MaxPerStep = 1024,  // datagrams one receive step takes at most (a flood ends it)
    ADASRP_MaxQueue = 16777216 // frames of the largest queue (about 400 MB)
};
// What was wrong with a received datagram that was not taken (tADASRP_Link.fault): each kind
// is warned about once a run per sender, naming it, and counted after that, outside the log's
// warning limit (a platform gone wrong or a stranger cannot end the run).
enum {
    ADASRP_FaultNone = 0,
    ADASRP_FaultShort,   // shorter than its header or than what it announces
    ADASRP_FaultLong,    // longer than a datagram of the platform can be (256 bytes)
    ADASRP_FaultVersion, // a protocol version other than 0x0101 and 0x0100
    ADASRP_FaultKind,    // a kind the platform does not send (it sends 1, 6 and 7)
    ADASRP_FaultCount,   // a kind-7 count beyond the 10 frames a datagram holds
    ADASRP_FaultFrame,   // a frame length beyond 8 bytes
    ADASRP_FaultForeign, // not from the platform's address and port
    ADASRP_nFaults
};
// The hello's probe and the answer's pattern (the platform's side must use the same).
enum : uint32_t { ADASRP_HelloProbe = 0x56544B48u, ADASRP_HelloAnswer = 0x41445250u };

typedef struct tADASRP_CANFrame {
    uint32_t id;
    unsigned char data[8];
    uint16_t len;
    uint64_t timeMs;
} tADASRP_CANFrame;

typedef struct tADASRP_MsgQueue {
    int size; // frames
    tADASRP_CANFrame *frames;
    int readIdx, writeIdx; // -1 before the first read, write
    int wrapped;
    int notEmpty;
    int nReceived, nLost;
} tADASRP_MsgQueue;

// What the link sends of the vehicle, filled each send by the hook app/ sets.
typedef struct tADASRP_VhclState {
    double yawRate;    // rad/s
    double distance;   // m travelled
    double lat, lon;   // rad
    double elev;       // m
    double vx, vy, vz; // m/s at the point of interest
    int gearNo;        // negative: reverse
} tADASRP_VhclState;
extern void (*ADASRP_GetVhclState)(tADASRP_VhclState *state);
// The program's version text in the hello and the old protocol's text ("14.0"); app/ fills
// it from the core's program information, empty until then.
extern const char *ADASRP_ProgramVersion;

typedef struct tADASRP_Link {
    uint16_t protoVersion, subVersion;
    uint16_t peerVersion, peerSubVersion;
    char oldText[128];
    struct sockaddr_in peerAddr;
    int port;
    int blocking;
    int isOpen;
    int sock;
    double recvInterval, sendInterval, recvTimer, sendTimer;
    uint32_t sendKind, recvKind;
    // the datagram to send: its payload, big-endian as it goes out
    unsigned char sendPayload[ADASRP_RecvBufSize];
    uint32_t sendLen;
    // the last datagram received
    uint64_t answerValue;
    uint32_t answerPattern;
    uint16_t answerVersion;
    char answerText[128];
    tADASRP_CANFrame frames[ADASRP_MaxFrames];
    int nFrames;
    uint32_t nRefused;     // datagrams of the platform not taken (their faults below)
    int fault;             // ADASRP_Fault... of the last datagram not taken
    char faultText[96];    // what was wrong with it
    uint32_t nForeign;     // datagrams of other senders, not taken
    tLogPeerFaults peerFaults; // the faults above by sender and kind, reported at the stop
} tADASRP_Link;

extern tADASRP_Link ADASRP;

// ---- test-run steps, called by the core ----

int ADASRP_StartClient(void); // 0 (also without a link), -1 on a socket error
int ADASRP_CheckReady(void);  // holds StartSim until the hello is answered or 1 s passed
int ADASRP_Receive(void);
int ADASRP_Send(void); // 0, -1 when the last send failed
int ADASRP_StopClient(void);
int ADASRP_DeclQuants(void);

// ---- user code ----

// 1 and the oldest queued frame; 0 when the queue is empty; -1 without a queue.
int ADASRP_RecvCANMsg(uint32_t *id, unsigned char data[8], uint16_t *len);
// One frame as a kind-6 datagram with the simulation time; 0, or -1 (also with the link closed).
int ADASRP_SendCANMsg(uint32_t id, const unsigned char data[8], uint16_t len);

// ---- the queue ----

tADASRP_MsgQueue *ADASRP_MsgQueueCreate(int size);
void ADASRP_MsgQueueDelete(tADASRP_MsgQueue *q);
int ADASRP_MsgQueueWriteMsg(tADASRP_MsgQueue *q, const tADASRP_CANFrame *frame); // 1
int ADASRP_MsgQueueReceiveMsg(tADASRP_MsgQueue *q, tADASRP_CANFrame *frame);     // 1, 0 empty
// Placeholders of a buffer-wise and a whole-queue access: -1, the queue and the buffer left as
// they were.
int ADASRP_MsgQueueReceiveBuf(tADASRP_MsgQueue *q, void *buf, int size);
int ADASRP_MsgQueueReceiveAll(tADASRP_MsgQueue *q, tADASRP_CANFrame *frames, int max);
int ADASRP_MsgQueueWriteBuf(tADASRP_MsgQueue *q, const void *buf, int size);
// Frames the queue of a receive interval gets at least (and by default).
int ADASRP_QueueSizeFor(double recvInterval);
tADASRP_MsgQueue *ADASRP_GetQueue(void); // the current test run's, or NULL

// ---- socket layer ----

// 0, or -1 with *error: 2 port outside 1024..65535, 3 unknown host, 6 no non-blocking mode,
// 10 no socket or no route to the host (the socket is bound at once to the local address facing
// the platform).
int ClientInit(tADASRP_Link *link, int port, int nonBlocking, int *error, const char *host);
int ClientSend(tADASRP_Link *link);    // bytes sent, 0 not sent (old protocol), -1
// Bytes taken off the socket (a datagram not taken counts too: link->fault says why; an empty
// datagram counts 1), 0 or less nothing.
int ClientReceive(tADASRP_Link *link);
void ClientExit(tADASRP_Link *link);
// Decodes a received datagram of n bytes into the link's receive fields: its kind, or -1 when
// it is not one the platform sends (a version other than 0x0101 and 0x0100, a kind other than
// 1, 6 and 7) or its counts or lengths do not hold together (shorter than it announces, a frame
// count beyond 10, a frame length beyond 8), with link->fault and link->faultText saying which.
int ADASRP_Decode(tADASRP_Link *link, const unsigned char *buf, int n);
// The kind-5 payload of a vehicle state (57 bytes) at simulation time t and wall clock wc.
void ADASRP_FillPosition(unsigned char *p, const tADASRP_VhclState *s, double dist, double t,
                         double wc);
