// Virtual bus over TCP: four buses, each listening on a port of its own (VK_vBUS_PORT or 4321,
// plus the bus number) on the loopback address unless VK_vBUS_BIND names another, with up to
// eight TCP peers (other instances of the program or any program that speaks the format) and
// up to eight local nodes. Once per cycle the messages the local nodes wrote go to the started
// peers as one block, and what the peers sent is reassembled per peer into the cycle's receive
// buffer, from which every local node reads. Set-up and clean-up on the main thread; the
// input and output steps in the CAN layer's cycle, each under the bus's mutex, allocating
// nothing; vBUS_Send from any thread.
#pragma once

#include "core/rt/Log_Peer.h"
#include "sys/QORThread.h"

#include <cstdint>
#include <sys/socket.h>

// ---- wire format ----
// A TCP byte stream of messages placed back to back: a tag of four ASCII characters, the
// format version (16 bits, big-endian, 1 written, ignored when read), the payload length n
// (16 bits, big-endian) and n payload bytes.

enum {
    vBUS_nBus = 4,
    vBUS_nNodes = 8,
    vBUS_nPeers = 8,
    vBUS_nFilters = 255,
    vBUS_HdrSize = 8,
    vBUS_MaxMsg = 1404,     // a message, and the block a bus sends per cycle [bytes]
    vBUS_MaxPayload = 1396, // vBUS_MaxMsg - vBUS_HdrSize
    vBUS_RxSize = 1 << 20,  // the cycle's receive buffer [bytes]
    vBUS_nBacklog = 32      // blocks a peer may owe before it is dropped
};

// Message kinds of vBUS_Recv: vCAN a virtual CAN frame, vFlR reserved for FlexRay
// (recognised only), STAR and STOP control messages (n = 0) by which a peer starts and stops
// receiving.
enum { vBUS_vCAN = 0, vBUS_vFlR = 1, vBUS_STAR = 2, vBUS_STOP = 3 };

// ---- records ----

typedef struct tVBusFilter {
    uint32_t Mask; // bits 0-28 the identifier bits tested, bit 30 format tested, bit 31 kind
    uint32_t Code; // bits 0-28 their values, bit 30 extended only, bit 31 CAN FD only
} tVBusFilter;

typedef struct tVBusNode {
    int State;  // 0 not in use, 1 stopped, 2 started
    int RdPos;  // read position in the receive buffer
    int nFilters;
    tVBusFilter Filters[vBUS_nFilters];
} tVBusNode;

typedef struct tVBusPeer {
    int State;    // 0 free, 1 connected, 2 connected and started by its STAR
    int Sock;     // -1 none
    int Accepted; // connected to this program (1), or this program connected to it (0)
    struct sockaddr_storage Addr;
    uint8_t *Asm;     // reassembly of its current message (vBUS_MaxMsg bytes)
    int AsmLen;
    uint8_t *Backlog; // bytes owed to it that its socket did not take yet
    int BacklogLen;
} tVBusPeer;

typedef struct tVK_vBUS {
    int State;          // 0 not initialised, 1 initialised, 2 started (sending and receiving)
    int FirstBlock;     // started, its first block not sent yet: waiting peers are taken first
    tQORMutex *Mutex;   // guards the record between the cycle and vBUS_Send
    uint8_t Tx[vBUS_MaxMsg]; // messages written since the last input step
    int TxLen;
    int TxSentLen;      // the part of Tx already sent to the peers
    uint8_t *Rx;        // the cycle's receive buffer (vBUS_RxSize bytes)
    int RxLen;
    unsigned InCycle;   // cycle of the last input step
    unsigned RxCnt, TxCnt; // frames of the cycle (vCAN.Channel_<n>.Rx, .Tx)
    double NomRate, DataRate; // bit rates of the load estimate [bit/s]
    double BitsNom, BitsData; // bits of the cycle
    double Busload;           // load of the last 1000 cycles (vCAN.Channel_<n>.Busload) [%]
    // The bits of each cycle of the history with the nodes that counted them, and the sums of
    // the bits by that number of nodes, whole numbers: Busload is formed from the sums, so that
    // it is the load of the frames of the last 1000 cycles alone (a running sum of percentages
    // kept the rounding of every cycle that ever passed).
    uint64_t HistoryBitsNom[1000], HistoryBitsData[1000];
    unsigned char HistoryNodes[1000];
    uint64_t SumBitsNom[vBUS_nNodes + 1], SumBitsData[vBUS_nNodes + 1];
    int QuantsDeclared;
    int nStartedNodes;
    int Port;
    int Listen;          // listening socket, -1 none
    int ListenWarned;    // a failed listen was reported
    // Sockets of closed peers whose ends are still open: their sending direction is shut, what
    // they still send is read and dropped in each input step without waiting, and each is
    // closed when the peer has closed its end or its grace time is over.
    int nClosing;
    int Closing[vBUS_nPeers];
    double ClosingUntil[vBUS_nPeers]; // end of each one's grace time [s of SysGetTime]
    tVBusNode Nodes[vBUS_nNodes];
    tVBusPeer Peers[vBUS_nPeers];
    // What its peers sent wrong (or a peer that takes nothing): warned once per peer address
    // and kind, then counted (vCAN.Channel_<n>.PeerFaults), reported at the end of a run.
    tLogPeerFaults Faults;
} tVK_vBUS;

// ---- module ----

// Reads the environment (VK_vBUS print letters, VK_vBUS_TCP_CYCLE_NO, VK_vBUS_TCP_TIMEOUT_US,
// VK_vBUS_BIND) and clears the bus records; only the first call after start-up or
// VK_vBUS_Cleanup does so. 0, -1 for an address in VK_vBUS_BIND that is none.
int VK_vBUS_InitFirst(void);
int VK_vBUS_Init(void);             // vCAN_Init's result
int VK_vBUS_In(unsigned cycle);     // input step of every bus; 0
int VK_vBUS_Out(unsigned cycle);    // output step of every bus; 0
int VK_vBUS_Cleanup(void);          // deletes every bus; 0
// The end of a test run: logs what the peers of each bus sent wrong since the last report, with
// the counts by peer and kind, and starts the counts anew. Any thread.
void VK_vBUS_TestRun_End(void);
// Connects bus as a client to the same bus of the program on host: the peer slot, or -1.
int VK_vBUS_Open(int bus, const char *host);
int VK_vBUS_Start(int bus, int node); // 1, -1
int VK_vBUS_Stop(int bus, int node);  // 1, -1
int VK_vBUS_Close(int bus, int slot); // closes the peer slot: 0, -1

// ---- one bus ----

tVK_vBUS *vBUS_getVK_vBUS(int bus); // the record of 0 to 3, else NULL
int vBUS_Init(int bus);   // state 0 -> 1, listening; 0
int vBUS_Start(int bus);  // -> 2 (the peers are told STAR): 0, -1 when not initialised
int vBUS_Stop(int bus);   // -> 1 (STOP): 0, -1 when not started
int vBUS_Delete(int bus); // 0, -1
// Appends one message of 8 to 1404 bytes (header included): the new length of the transmit
// buffer, or -1 (no such bus, bad length, not started, the cycle's block full). Any thread.
int vBUS_Send(int bus, const void *data, int length);
// The payload of node's next message of kind into buffer (room for vBUS_MaxPayload bytes): its
// length; 0 when the node has no further message of that kind in this cycle; -1 on error.
int vBUS_Recv(int bus, int node, void *buffer, int kind);
int vBUS_In(int bus, unsigned cycle);  // input step; -1 when not started
int vBUS_Out(int bus, unsigned cycle); // output step: the length sent (what no step sent yet), or -1
int vBUS_Reset(int bus, unsigned cycle); // the cycle's counters reset: 0, -1 when not started

int checkBusId(int bus);               // 1 when bus is above 3 (or negative)
int checkFC(int n);                    // 1 when n is above 3 (or negative)
int checkBusIdNode(int bus, int node); // 1 when the bus or the node is out of range
// "address:port" of a socket address in a static buffer.
const char *vBUS_Addr2Str(const struct sockaddr_storage *addr);

// ---- beside the bus's own ----

// VK_vBUS_Open to another port than the bus's own (port 0 or below: the bus's): for a program
// on the same host, whose buses listen on other ports.
int vbus_Open(int bus, const char *host, int port);

// Appends as vBUS_Send does and, when the message was taken, counts it in *counter under the
// bus's lock.
int vbus_Append(int bus, const void *data, int length, unsigned *counter);
// An environment variable's whole number (the readers' grammar: "500", "5e2", "0x1F4"): def when
// it is not set, empty or below lowest. A text that is no whole number ("500x", never 500) or
// one beyond an int is refused: def, and *ok 0 after the error naming module, variable and
// text ("... is no whole number", "... is out of range (-2147483648 .. 2147483647)").
int vbus_EnvInt(const char *module, const char *name, int def, int lowest, int *ok);
