// ADTF stream transport without the sockets: the 168-byte message header, the cutting of a
// payload or a stream sample into messages, the collection of received fragments into a
// stream's sample, and the resynchronising assembly of messages from a TCP byte stream.
// Main thread; nothing here allocates (the buffers are the caller's).
#pragma once

#include "cosim/adtf/ADTF_Tree.h"

#include <cstdint>

struct tLogPeerFaults;

enum {
    ADTF_HeaderSize = 168,
    ADTF_MaxMessage = ADTF_HeaderSize + ADTF_FragPayload, // 65000, the largest datagram
    ADTF_IdSize = 130,
    ADTF_Magic = 0xAD0FAD0Fu
};

// What was wrong with a message that was not taken (each kind warned about once per sender
// through the link's record of the peers' faults, then counted: never against the log's warning
// limit, so that a session gone wrong cannot end the run).
enum {
    ADTF_FaultNone = 0,
    ADTF_FaultHeader,   // shorter than its header, or than the payload its header announces
    ADTF_FaultFragment, // a fragment index beyond its count, or a count of 0
    ADTF_FaultCount,    // a fragment count other than the stream's (or beyond 8)
    ADTF_FaultTotal,    // a total other than the stream's (or beyond the largest stream)
    ADTF_FaultLength,   // a fragment length other than the stream's
    ADTF_FaultData,     // array lengths the stream cannot take
    ADTF_FaultForeign,  // a datagram of another sender than the session (UDP)
    ADTF_nFaults
};

typedef struct tADTF_MsgHeader {
    uint32_t magic;
    int64_t timeStamp;       // microseconds
    uint32_t length;         // payload bytes of this message
    char id[ADTF_IdSize + 1]; // message id or stream name, terminated
    uint32_t total;          // payload bytes over all fragments
    uint8_t fragment, fragments;
    int fault;          // ADTF_MsgParse's -1: ADTF_FaultHeader or ADTF_FaultFragment
    char faultText[96]; // and what was wrong
} tADTF_MsgHeader;

// Number of messages a payload of size bytes travels in (at least 1), -1 beyond 255.
int ADTF_MsgCount(uint32_t size);
// Writes message i of the payload (NULL: none) with its header to buf (ADTF_MaxMessage bytes);
// the bytes to send, or -1 for an id longer than 129 characters or no such message.
int ADTF_MsgBuild(unsigned char *buf, const char *id, int64_t timeStamp, const void *payload, uint32_t size, int i);
// Writes fragment i of a filled stream's sample (id: the stream name); the bytes to send or -1.
int ADTF_MsgBuildStream(unsigned char *buf, const tADTF_Stream *stream, int64_t timeStamp, int i);

// Reads the header of a message of n bytes. 0 for a header whose length, fragment index and
// count hold together and whose payload is all there; 1 the same with a wrong magic (the
// caller reports the byte order); -1 for a header a peer cannot have sent whole (hdr->fault
// and hdr->faultText say why; hdr->id is "" when not even the header came).
int ADTF_MsgParse(const unsigned char *buf, uint32_t n, tADTF_MsgHeader *hdr);

// Takes a received fragment into its input stream. 2 the sample is now complete (status
// ADTF_StreamComplete), 1 taken, 0 dropped (a fragment of an older sample), -1 refused (an
// index, count or length that does not fit the stream).
int ADTF_StreamTakeFragment(tADTF_Stream *stream, const tADTF_MsgHeader *hdr, const unsigned char *payload);
// Whether a fragment's header fits the stream: ADTF_FaultNone, or the fault (ADTF_FaultFragment
// ... ADTF_FaultLength) with what does not fit written to text (cap bytes; text may be NULL).
int ADTF_FragmentFault(const tADTF_Stream *stream, const tADTF_MsgHeader *hdr, char *text,
                       unsigned cap);

// What the assembly drops of a byte stream: the first drop of each kind is warned about, the
// rest counted until ADTF_TcpReport (a session sending garbage every cycle would flood the log).

// The assembly of messages from a TCP byte stream.
typedef struct tADTF_TcpAsm {
    unsigned char buf[ADTF_MaxMessage];
    uint32_t fill;            // bytes in buf
    uint32_t msgLen;          // length of the message whose header is in buf, 0 while none
    uint32_t nDiscards;       // places where bytes before a magic were dropped
    uint64_t nDiscardedBytes; // bytes dropped there
    uint32_t nBadHeaders;     // headers dropped for announcing more than a message holds
    tLogPeerFaults *peerFaults; // where the drops are warned once and counted (the coupling's)
    const char *peer;         // who sends the stream ("host:port"), for the warnings
} tADTF_TcpAsm;

// Bytes to receive next into buf + fill (the rest of the header or of the message).
uint32_t ADTF_TcpWant(const tADTF_TcpAsm *a);
// After fill grew: the length of the complete message at buf (handle it, then
// ADTF_TcpConsume), or 0. Bytes before a magic are dropped, and so is a header announcing
// more than one message can hold: the first of each kind from a peer warned about ("Discarding
// %lld bytes", "ADTF: Message length %u beyond %d bytes, header dropped"), every one counted.
int ADTF_TcpScan(tADTF_TcpAsm *a);
void ADTF_TcpConsume(tADTF_TcpAsm *a);
// Logs what the assembly dropped of the stream from peer (nothing when it dropped nothing)
// and starts counting and warning anew.
void ADTF_TcpReport(tADTF_TcpAsm *a, const char *peer);

// ---- the link's answers to received messages ----

// Link states, as published.
enum {
    ADTF_Unsubscribed = 0,
    ADTF_SubscribeSent = 1,
    ADTF_Subscribed = 2, // waiting for the plug-in's version
    ADTF_Connected = 3,
    ADTF_UnsubscribeSent = 4
};
// Synchronisation modes ("ADTF.Sync.Mode").
enum { ADTF_SyncOff = 0, ADTF_SyncLead = 1, ADTF_SyncCycles = 2, ADTF_SyncCount = 3, ADTF_SyncSignals = 4 };
// What the caller must send after a message was handled.
enum { ADTF_ReplyNone = 0, ADTF_ReplyVersion = 1 }; // "vk_version"; once sent: ADTF_Connected

// The part of the coupling's state that received messages change.
typedef struct tADTF_Link {
    int state;
    int64_t timeOffset;     // µs: the peer's time stamps minus 10^6 x wall clock
    int64_t lastRecvTS;
    double lastRecvWC;      // wall clock [s] of the last message
    double subscribedWC;    // wall clock of "subscribed"
    double versionTimeout;  // s to wait for the plug-in's version
    uint32_t syncMode;
    const char *syncStreamIn;
    int syncCycleCount;
    uint32_t syncCountIn;
    tADTF_Stream *streamsIn; // the input streams
    int nStreamsIn;
    int pluginVersion;       // major x 10000 + minor x 100 + patch, as received
    uint32_t nRefused;       // messages not taken: headers that do not hold together, stream
                             // fragments that do not fit their stream
    const char *peer;        // the session's address as messages name it ("host:port")
    tLogPeerFaults *peerFaults; // the session's faults: warned once per kind, then counted
} tADTF_Link;

// Handles one parsed message (magic: ADTF_MsgParse's result 0 or 1) at wall-clock time now;
// ADTF_ReplyNone or ADTF_ReplyVersion.
int ADTF_LinkHandle(tADTF_Link *link, const tADTF_MsgHeader *hdr, int wrongMagic, const unsigned char *payload,
                    double now);
// A message not taken (id "" when its header did not come whole): counted, and warned about
// naming the session the first time its fault comes from it (link->peerFaults).
void ADTF_LinkRefuse(tADTF_Link *link, int fault, const char *id, const char *why);
