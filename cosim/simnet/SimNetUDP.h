// Distributed simulation: the UDP sockets of one application. One socket, bound to the
// application's configured address and port, receives and sends, so that every datagram leaves
// from the port the others expect; a datagram is taken only from a configured application's
// address and port. The buffers are allocated once, at _New. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct tLogPeerFaults;
struct tSimNetUDP;

// Called with every datagram that passed the sender check.
typedef void (*tSimNetUDPRecvFunc)(const void *data, int len, void *arg);

enum {
    SIMNET_UDP_SOCKBUF = 120000, // what one receive call takes at most
    SIMNET_UDP_MAXDEST = 100     // destinations (one per remote PC) and allowed senders
};

// Binds to ip (dotted IPv4) and port. Null on failure, logged in the class Initialization with
// appStr; the port is not shared (no address reuse), so no other process can take its datagrams.
tSimNetUDP *SimNetUDP_New(const char *appStr, const char *ip, int port, tSimNetUDPRecvFunc fn, void *arg);
void SimNetUDP_Delete(tSimNetUDP *u);

// A configured application's address and port: datagrams from it are taken, tagged with its
// application number app (-1: not told). 0, -1 when ip is no dotted IPv4 address or the table is
// full.
int SimNetUDP_AllowPeer(tSimNetUDP *u, const char *ip, int port, int app = -1);
// The application number of the peer whose datagram the receive callback is handed (-1 when its
// number was not told, or outside a callback).
int SimNetUDP_FromApp(const tSimNetUDP *u);
// A destination: its index for SimNetUDP_Send, -1 as above.
int SimNetUDP_AddDest(tSimNetUDP *u, const char *ip, int port);
int SimNetUDP_nDest(const tSimNetUDP *u);

// Sends len bytes to destination dest: len, or -1 (a datagram above what UDP carries, or a
// socket error).
int SimNetUDP_Send(tSimNetUDP *u, int dest, const void *data, int len);
// Receives every pending datagram; in blocking mode, when none is there, the call waits up to
// the time-out for the first. The number of bytes taken; datagrams from elsewhere, and ones above
// SIMNET_MSG_MAX, are dropped and counted, warned once per sender and kind through the socket's
// record of the peers' faults (outside the warning limit: a stranger cannot end the run).
int SimNetUDP_Recv(tSimNetUDP *u);
// The same, each datagram to fn with arg instead of the socket's own callback; a blocking socket
// waits at most waitUs [us] (0: not at all; below 0: its own time-out alone), so that a caller's
// limit holds. A datagram already there is taken without a wait or an extra system call.
int SimNetUDP_RecvTo(tSimNetUDP *u, tSimNetUDPRecvFunc fn, void *arg, int64_t waitUs);
// Discards the pending datagrams.
void SimNetUDP_Clear(tSimNetUDP *u);

// Blocking receive with a time-out of seconds + microseconds (0: the shortest wait, 1 ms);
// non-blocking again.
int SimNetUDP_SetBlock(tSimNetUDP *u, int seconds, int microseconds);
int SimNetUDP_SetNonBlock(tSimNetUDP *u);
int SimNetUDP_IsBlock(const tSimNetUDP *u);

struct tSimNetUDPStats {
    long nTaken;      // datagrams passed to the callback
    long nStranger;   // from an address or port of no configured application
    long nOversize;   // above SIMNET_MSG_MAX
};
void SimNetUDP_Stats(const tSimNetUDP *u, tSimNetUDPStats *st);
// The record that counts the senders' faults (the owner's, reported at its run's end); null: the
// socket's own.
void SimNetUDP_SetPeerFaults(tSimNetUDP *u, tLogPeerFaults *f);
