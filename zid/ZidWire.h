// ZID wire format: the 16-byte message header, message kinds, size limits, the fixed bodies of
// the command, data and broker messages, tagged fields, property sets, the announce record and
// the broker ident record. Integers on the wire are big-endian unless a message says otherwise;
// every decoder checks each length it reads against the bytes it was given.
#pragma once

#include <cstdint>
#include <cstring>

// ---- sizes and constants ----

enum {
    ZidProtoVersion = 126,     // protocol version of this library
    ZidMsgMaxSize = 130000,    // every message the server builds fits into this
    ZidMsgHdrSize = 16,        // common header
    ZidBigHdrSize = 28,        // header of a Big message
    ZidAppHdrSize = 22,        // header of an AppDef message
    ZidDataHdrSize = 24,       // header of a Data message; values follow
    ZidAcceptHdrSize = 26,     // Accept: entries follow
    ZidAccept2HdrSize = 36,    // Accept2: zlib stream follows
    ZidDictDeltaHdrSize = 18,  // DictDelta: records follow
    ZidDictDelta2HdrSize = 28, // DictDelta2: zlib stream follows
    ZidDisconnectSize = 80,    // Disconnect: reason text in bytes 16..79
    ZidDisconnectMaxReason = 63,
    ZidBrokerMagic = 100,      // bytes 16 and 17 of Announce, Denounce and BrokerCmd
    ZidAnnounceFixedSize = 36, // fixed part of the announce record
    ZidTagStopSize = 4         // "$=$" and its NUL
};

// ---- message kinds (names: zidStrMsg) ----

enum tZidMsgKind {
    ZidMsg_Void = 0,
    ZidMsg_Announce = 1,      // UDP server -> broker
    ZidMsg_BrokerQuery = 2,   // UDP server -> broker
    ZidMsg_BrokerReply = 3,   // UDP broker -> server (answer to a bare query)
    ZidMsg_Connect = 4,       // TCP client -> server
    ZidMsg_Accept = 5,        // TCP server -> client (plain dictionary)
    ZidMsg_Reject = 6,        // TCP server -> client
    ZidMsg_Disconnect = 7,    // TCP both directions
    ZidMsg_Subscribe = 8,     // TCP client -> server
    ZidMsg_Confirm = 9,       // TCP server -> client
    ZidMsg_Ready = 10,        // TCP client -> server
    ZidMsg_Data = 11,         // UDP server -> client
    ZidMsg_Repeat = 12,       // TCP client -> server
    ZidMsg_Restart = 13,      // not used
    ZidMsg_Override = 14,     // not used
    ZidMsg_AppDef = 15,       // TCP both directions: application message
    ZidMsg_Denounce = 16,     // UDP server -> broker
    ZidMsg_DictDelta = 17,    // TCP server -> client (plain)
    ZidMsg_DictAccept = 18,   // TCP client -> server
    ZidMsg_BrokerCmd = 19,    // UDP server -> broker
    ZidMsg_BrokerReply2 = 20, // UDP broker -> server (answer to a tagged query)
    ZidMsg_BrokerSvc = 21,    // UDP broker -> server: ident tags
    ZidMsg_RemexIdent = 22,   // 22..28 not used
    ZidMsg_RemexAccept = 23,
    ZidMsg_RemexReject = 24,
    ZidMsg_RemexOpen = 25,
    ZidMsg_RemexClose = 26,
    ZidMsg_RemexStatus = 27,
    ZidMsg_RemexKill = 28,
    ZidMsg_Accept2 = 29,    // TCP server -> client (zlib dictionary)
    ZidMsg_DictDelta2 = 30, // TCP server -> client (zlib)
    ZidMsg_BigConfig = 31,  // TCP server -> client
    ZidMsg_Big = 32,        // TCP client -> server
    ZidMsg_Control = 33,    // not used
    ZidMsg_Skipped = 34,    // never sent: a message the reader skipped
    ZidMsg_nKinds = 35
};

const char *zidStrMsg(unsigned kind); // "??? (unknown msg kind)" for unknown kinds

// ---- message header ----

// The common header as it lies in memory; kind and length are big-endian, the peer fields are
// in network order as the socket gave them.
typedef struct tZidMsgHeader {
    uint32_t kind;     // message kind, big-endian
    uint32_t length;   // total length incl. header, big-endian
    uint32_t peerAddr; // IPv4 of the sender (network order); filled by the receiving reader
    uint16_t peerPort; // port of the sender (network order); filled by the receiving reader
    uint16_t reserved; // 0
} tZidMsgHeader;
static_assert(sizeof(tZidMsgHeader) == 16, "ZID header is 16 bytes");

// Big-endian fields at any (unaligned) address.
static inline void zidPut16(void *p, uint16_t v)
{
    uint8_t *b = (uint8_t *)p;
    b[0] = uint8_t(v >> 8);
    b[1] = uint8_t(v);
}
static inline void zidPut32(void *p, uint32_t v)
{
    uint8_t *b = (uint8_t *)p;
    b[0] = uint8_t(v >> 24);
    b[1] = uint8_t(v >> 16);
    b[2] = uint8_t(v >> 8);
    b[3] = uint8_t(v);
}
static inline uint16_t zidGet16(const void *p)
{
    const uint8_t *b = (const uint8_t *)p;
    return uint16_t(b[0] << 8 | b[1]);
}
static inline uint32_t zidGet32(const void *p)
{
    const uint8_t *b = (const uint8_t *)p;
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}
static inline void zidPut64(void *p, uint64_t v)
{
    zidPut32(p, uint32_t(v >> 32));
    zidPut32((uint8_t *)p + 4, uint32_t(v));
}
// Floating-point values travel as the big-endian image of their IEEE 754 bits.
static inline void zidPutFloat(void *p, double v)
{
    const float f = float(v);
    uint32_t u;
    memcpy(&u, &f, 4);
    zidPut32(p, u);
}
static inline void zidPutDouble(void *p, double v)
{
    uint64_t u;
    memcpy(&u, &v, 8);
    zidPut64(p, u);
}
static inline float zidGetFloat(const void *p)
{
    const uint32_t u = zidGet32(p);
    float f;
    memcpy(&f, &u, 4);
    return f;
}

static inline uint32_t zidMsgKind(const void *msg)
{
    return zidGet32(msg);
}
static inline uint32_t zidMsgLength(const void *msg)
{
    return zidGet32((const uint8_t *)msg + 4);
}
// Writes kind and length and zeroes bytes 8..15 (senders write no peer).
static inline void zidMsgSetHeader(void *msg, uint32_t kind, uint32_t length)
{
    zidPut32(msg, kind);
    zidPut32((uint8_t *)msg + 4, length);
    memset((uint8_t *)msg + 8, 0, 8);
}
// Peer fields (bytes 8..13), both in network order.
static inline void zidMsgSetPeer(void *msg, uint32_t addrNet, uint16_t portNet)
{
    memcpy((uint8_t *)msg + 8, &addrNet, 4);
    memcpy((uint8_t *)msg + 12, &portNet, 2);
}
static inline uint32_t zidMsgPeerAddr(const void *msg)
{
    uint32_t a;
    memcpy(&a, (const uint8_t *)msg + 8, 4);
    return a;
}
static inline uint16_t zidMsgPeerPort(const void *msg)
{
    uint16_t p;
    memcpy(&p, (const uint8_t *)msg + 12, 2);
    return p;
}
// Checks a received message of len bytes: at least a header, and its length field equal to len.
// 0, or ZidErr_InvalidParam.
int zidMsgCheck(const void *msg, int len);
// 1 when this host stores numbers little-endian (the byte-order flag of Accept and Accept2).
int zidHostIsLittleEndian(void);

// ---- tagged fields ----
// A tag is "name=value" with its NUL; a list ends with the stop tag "$=$". Each writer returns
// the bytes the tag occupies (NUL included); with dst NULL it only returns that size.

typedef struct tZidProperty {
    char *name;  // owned
    char *value; // owned
} tZidProperty;

int zidTagAddStop(char *dst);
int zidTagAddString(char *dst, const char *name, const char *text);
int zidTagAddLong(char *dst, const char *name, int32_t value);
int zidTagAddULong(char *dst, const char *name, uint32_t value);
int zidTagAddDouble(char *dst, const char *name, double value);
// "+name=value" with every "$" and "=" of name and value replaced by "_".
int zidTagAddProperty(char *dst, const tZidProperty *property);
// Compares the name part of tag (at most 255 characters) with name, as strcmp; 0 when equal.
int zidTagCmp(const char *tag, const char *name);
const char *zidTagValue(const char *tag); // text behind the first "="
char *zidTagSanitize(char *text);         // "$" and "=" -> "_" in place; returns text
// Walks a tag list that must end within [*cursor, end): on 1 *tag is the next tag (terminated,
// containing "=") and *cursor moves behind it; 0 at the stop tag; ZidErr_InvalidParam when the
// list is unterminated, runs past end or holds a tag without "=".
int zidTagNext(const char **cursor, const char *end, const char **tag);

// ---- property sets ----

typedef struct tZidPropertySet {
    tZidProperty *items; // owned pairs, names unique
    int count;           // pairs in use
    int capacity;        // 7 at creation, doubled when full
} tZidPropertySet;

tZidPropertySet *zidPropertySetCreate(void); // NULL when out of memory
void zidPropertySetDestroy(tZidPropertySet *set);
tZidProperty *zidPropertyLookup(tZidPropertySet *set, const char *name);
// Replaces the value of an existing pair or appends one (texts copied); the stored value copy,
// NULL when out of memory.
const char *zidPropertyAdd(tZidPropertySet *set, const char *name, const char *value);
int zidPropertyRemove(tZidPropertySet *set, const char *name); // 0, -1 when not in the set
// A property list (copies, set order) closed by a NULL pair; free with ZidFreePropertyList.
tZidProperty *zidPropertySet2List(const tZidPropertySet *set, int *count);
void ZidFreePropertyList(tZidProperty *list);

// ---- announce record (Announce message from byte 20) ----

typedef struct tZidAnnounce {
    uint32_t startTime;  // server start, seconds since 1970-01-01 UTC (low 32 bits)
    uint16_t nClients;   // connected clients
    uint16_t maxClients; // maximum number of clients
    uint32_t third;      // bytes 8..11: 0 on the wire; supplied by the decoder's caller
    uint16_t port;       // TCP port on which the server accepts clients
    char user[128];      // user name
    char host[320];      // host name, "/" and ZIDSUBSYS when that is set
    char appClass[64];   // application class
    char version[64];    // version text
    char state[256];     // state text
} tZidAnnounce;

// Writes the record at dst (texts cut at their field sizes); returns its length
// (36 + the five text lengths + 5).
int zidAnnounce2Msg(void *dst, const tZidAnnounce *info);
// Reads a record of at most srcLen bytes; third comes from the argument; a host text holding "/"
// becomes this host's name followed by the part from its last "/". Returns the record length,
// ZidErr_InvalidParam when it is truncated or a text is unterminated.
int zidMsg2Announce(tZidAnnounce *info, const void *src, int srcLen, uint32_t third);
// A complete Announce message: header, 100, the record, tags "PID", "VER", "MAXFREQ" and, when
// runsRemote, "RUNSREMOTE", then the stop tag. msg must hold ZidMsgMaxSize bytes. Returns the
// length.
int zidAnnounceMsg(void *msg, const tZidAnnounce *info, uint32_t pid, double maxFreq,
                   int runsRemote);

// ---- broker ident record (BrokerSvc tags) ----

typedef struct tZidIdent {
    int numVersion; // "ZIDNUMVER", 0 when absent
    char *version;  // "VER" (owned, NULL when absent)
    char *arch;     // "ARCH"
    char *user;     // "USER"
    char *prog;     // "PROG"
    uint64_t start; // "START"
    uint64_t time;  // "TIME"
    uint32_t pid;   // "PID"
} tZidIdent;

// Decodes the tags of a BrokerSvc message of len bytes (from byte 16) into ident, which is
// cleared first (its old texts freed) and stays cleared when the message is malformed.
// 0, or ZidErr_InvalidParam.
int zidMsg2Ident(const void *msg, int len, tZidIdent *ident);
void zidFreeIdent(tZidIdent *ident);  // frees the texts and clears the record
void zidClearIdent(tZidIdent *ident); // clears without freeing (a fresh record)

// ---- command messages ----
// Writers return the message length (header filled, length field set). Readers take the
// message with its received length and return 0 or ZidErr_InvalidParam (wrong kind, too short,
// counts that run past the end, unterminated texts).

// Connect (4), client -> server.
typedef struct tZidConnectMsg {
    int version;          // client protocol version
    uint16_t dataPortNet; // UDP port for Data messages, network order
    uint32_t chanMask;    // bit n: the client takes app messages of channel n
    const char *tags;     // connect tags (into the message), NULL when none
    int tagsLen;          // bytes from tags to the message end
} tZidConnectMsg;
// identity may be NULL, props may be NULL; room = bytes available at msg. ZidErr_DictOverflow
// when the tags do not fit.
int zidConnect2Msg(void *msg, int room, int version, uint16_t dataPortNet, uint32_t chanMask,
                   const char *identity, const tZidPropertySet *props);
int zidMsg2Connect(tZidConnectMsg *connect, const void *msg, int len);
// Connect tags: every "IDENTITY" tag replaces *identity (new text, free); every tag "+name=value"
// goes into props. 0 or ZidErr_InvalidParam / ZidErr_NoMem.
int zidConnectTags(char **identity, tZidPropertySet *props, const char *tags, int tagsLen);

// Accept (5) / Accept2 (29) / DictDelta2 (30) heads around the dictionary encodings.
void zidAcceptHead2Msg(void *msg, uint32_t chanMask, int nEntries); // bytes 0..25 (length 26)
int zidAccept2Head2Msg(void *msg, uint32_t chanMask, uint32_t nRecords, uint32_t zlen);
int zidDictDelta2Head2Msg(void *msg, uint32_t nRecords, uint32_t zlen);
typedef struct tZidAcceptMsg {
    uint32_t chanMask;   // server's app channels
    int littleEndian;    // server byte-order flag
    int version;         // server protocol version
    uint32_t nEntries;   // entries (Accept) or records (Accept2)
    const uint8_t *data; // entries or zlib stream
    int dataLen;         // bytes of data (Accept: to the message end; Accept2: compressed length)
    int zlib;            // 1 for Accept2
} tZidAcceptMsg;
int zidMsg2Accept(tZidAcceptMsg *accept, const void *msg, int len); // Accept or Accept2
// DictDelta2: records and the compressed stream.
int zidMsg2DictDelta2(uint32_t *nRecords, const uint8_t **data, int *dataLen, const void *msg,
                      int len);

int zidReject2Msg(void *msg); // 16
// Disconnect (7): reason cut to 63 bytes at a UTF-8 boundary; 80.
int zidDisconnect2Msg(void *msg, const char *reason);
// reason receives the text (at most 63 bytes and NUL).
int zidMsg2Disconnect(char reason[64], const void *msg, int len);

// Subscribe (8): the head (period, queue length); the count and indices are written by the
// subscription encoder and the tags behind them by the caller.
void zidSubscribeHead2Msg(void *msg, int period_ms, int queueLen);
typedef struct tZidSubscribeMsg {
    int period_ms;          // update period [ms], 0 when not given
    int queueLen;           // requested data-queue length
    int n;                  // number of indices
    const uint8_t *indices; // first index (16 bits below version 120, else 32 bits)
    int wide;               // 1 for 32-bit indices
    const char *tags;       // subscribe tags, NULL when none
    int tagsLen;
} tZidSubscribeMsg;
int zidMsg2Subscribe(tZidSubscribeMsg *subscribe, const void *msg, int len, int clientVersion);
uint32_t zidSubscribeIndex(const tZidSubscribeMsg *subscribe, int i); // i < n
// Subscribe tags: "FREQUENCY" (Hz; 0 when absent) and "USEAPPTIME" (0 when absent).
int zidSubscribeTags(double *frequency, int *useAppTime, const char *tags, int tagsLen);

// Confirm (9): "RESTARTID" always, "DATAPORT" when dataPort >= 0.
int zidConfirm2Msg(void *msg, int queueLen, int restartId, int dataPort);
// dataPort -1 when the tag is absent, restartId -1 when absent.
int zidMsg2Confirm(int *queueLen, int *restartId, int *dataPort, const void *msg, int len);

int zidReady2Msg(void *msg, uint32_t firstSeq); // 20
int zidMsg2Ready(uint32_t *firstSeq, const void *msg, int len);

// Data (11): header of the value area; length = 24 + value bytes.
void zidDataHead2Msg(void *msg, int length, uint32_t seq, int restartId, int subsId);
int zidMsg2DataHead(uint32_t *seq, int *restartId, int *subsId, const void *msg, int len);

// Repeat (12): count big-endian, sequence numbers in the server's native order.
int zidRepeat2Msg(void *msg, int room, int n, const uint32_t *seqs); // -10 when it does not fit
int zidMsg2Repeat(int *n, const uint8_t **seqs, const void *msg, int len);
uint32_t zidRepeatSeq(const uint8_t *seqs, int i); // native order, unaligned

// AppDef (15): header for payloadLen bytes that follow at msg + 22.
int zidAppMsgHead2Msg(void *msg, uint32_t serial, int channel, int payloadLen);
int zidMsg2AppMsg(uint32_t *serial, int *channel, const uint8_t **payload, int *payloadLen,
                  const void *msg, int len);

int zidDenounce2Msg(void *msg, int port); // 20
int zidMsg2Denounce(int *port, const void *msg, int len);

int zidDictAccept2Msg(void *msg, int subsCounter); // 18
int zidMsg2DictAccept(int *subsCounter, const void *msg, int len);

int zidBigConfig2Msg(void *msg, int bigId, uint32_t maxSize); // 24
int zidMsg2BigConfig(int *bigId, uint32_t *maxSize, const void *msg, int len);

// Big (32): header for payloadLen bytes that follow at msg + 28.
int zidBigHead2Msg(void *msg, uint32_t serial, int channel, int bigId, int payloadLen);
int zidMsg2Big(uint32_t *serial, int *channel, int *bigId, const uint8_t **payload, int *payloadLen,
               const void *msg, int len);

// BrokerCmd (19): the command word of its "CMD" tag into cmd (at most 127 bytes).
int zidMsg2BrokerCmd(char cmd[128], const void *msg, int len);
