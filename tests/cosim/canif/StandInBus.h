/* The in-memory CAN bus under the stand-in vendor libraries of the tests (PCAN-Basic, and the
 * others that link it): one shared library, so that every stand-in loaded into a test program
 * meets the same bus and the same call journal, and the test reads and steers both through
 * these functions. Nodes (an owner text and a key, such as "PCAN" and a channel handle) hear
 * every frame another node sends; each has a receive queue of fixed size and an optional
 * limit of sends (a busy transmit queue). The journal keeps one text per call with its
 * arguments in a fixed table (nothing allocated per call). Armed answers make a named call
 * return a given status, the next n times or always. Single-threaded. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A frame on the bus, or a status event of a node's device. */
typedef struct tStandInFrame {
    uint32_t Id;    /* identifier bits 0-28 */
    uint8_t Ext;    /* extended identifier */
    uint8_t Rtr;    /* remote frame */
    uint8_t Fd;     /* CAN FD format */
    uint8_t Brs;    /* bit-rate switch */
    uint8_t Esi;    /* error state indicator */
    uint8_t Status; /* 1: a status event, no frame (Code holds it) */
    uint16_t Len;   /* data bytes; above 64 an over-long frame (Data holds the first 64) */
    uint8_t RawDlc; /* non-zero: the length field a stand-in reports as it is (a bad one) */
    uint32_t Code;  /* the status event's code */
    uint8_t Data[64];
} tStandInFrame;

enum { StandInBus_QueueSize = 1024, StandInBus_nNodes = 32, StandInBus_nCalls = 8192 };

/* Forgets every node, frame, answer and journal entry. */
void StandInBus_Reset(void);

/* The node of (owner, key), attached when new: its index, -1 when the table is full. */
int StandInBus_Attach(const char *owner, unsigned key);
/* The node of (owner, key), or -1. */
int StandInBus_Find(const char *owner, unsigned key);
void StandInBus_Detach(int node);
/* Sends from the node to every other node: 0; -1 the node's send limit is reached (busy). */
int StandInBus_Send(int node, const tStandInFrame *f);
/* The oldest frame waiting at the node: 0, -1 none. */
int StandInBus_Recv(int node, tStandInFrame *f);
/* A frame (or status event) put into the node's queue as if received: 0, -1 full. */
int StandInBus_Push(int node, const tStandInFrame *f);
int StandInBus_Pending(int node);
/* Sends the node may still make (-1: no limit, the default). */
void StandInBus_SetTxRoom(int node, int n);
/* Frames lost at full receive queues. */
long StandInBus_Dropped(void);

/* The call journal: one line per call, "<call>(<arguments>)". */
void StandInBus_Record(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void StandInBus_SetRecording(int on); /* on by default */
int StandInBus_IsRecording(void);     /* a stand-in formats its arguments only then */
int StandInBus_nCallsMade(void);
const char *StandInBus_Call(int i); /* NULL outside the journal */
void StandInBus_ClearCalls(void);

/* The next count calls of the named call (-1: every call) answer status. */
void StandInBus_Answer(const char *call, int count, long status);
/* 1 and *status when the call must answer an armed status, else 0. */
int StandInBus_Answered(const char *call, long *status);

/* The bytes as "01 02 ..." for a journal line, cut to what fits in out (size > 0). */
void StandInBus_Hex(char *out, size_t size, const uint8_t *d, unsigned n);
/* The CAN FD length code of the shortest frame that holds len bytes (15 above 48). */
unsigned StandInBus_LenCode(unsigned len);

#ifdef __cplusplus
}
#endif
