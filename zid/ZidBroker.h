// ZID broker protocol, the library's side: where the broker is reached (ZIDBROKERIP,
// ZIDBROKERPORT), the UDP socket, the commands (announce, denounce, identify, version, quit,
// query) and the waiting for replies with a time-out. The broker program itself is zidbrokerd;
// what its replies carry beyond the ident tags is described here for the clients that read them.
#pragma once

#include "zid/ZidSock.h"
#include "zid/ZidWire.h"

#include <cstdint>
#include <netinet/in.h>

enum {
    ZidBrokerDefaultPort = 12345,
    ZidBrokerQuitDelay_ms = 500 // how long a server waits after QUIT before starting another
};

// ---- address ----

uint32_t zidBrokerIP(void);   // ZIDBROKERIP when a valid dotted IPv4 address, else 127.0.0.1
uint16_t zidBrokerPort(void); // ZIDBROKERPORT (kept once non-zero), else 12345
void zidBrokerPortForget(void); // the next zidBrokerPort reads ZIDBROKERPORT again
// IPv4 socket address with the broker port and ip (host order).
void zidBrokerAddr(struct sockaddr_in *address, uint32_t ip);

// ---- socket and sending ----

// UDP socket bound to bindAddress (SO_REUSEADDR when reuse) or to any address and a free port,
// connected to connectAddress when given. The socket or -1 (closed); *inUse = 1 when the bind
// failed because the address was taken.
tZidSocket zidCreateUdpSocket(const struct sockaddr_in *bindAddress,
                              const struct sockaddr_in *connectAddress, int *inUse, int reuse);
// Sends msg (its length field) to address, or on the connected socket for NULL. 0 or -1.
int zidSendUdpMsg(tZidSocket socket, const struct sockaddr_in *address, const void *msg);
// BrokerCmd whose bytes from 20 are text (length bytes). 0 or -1.
int zidSendBrokerCmd(tZidSocket socket, const struct sockaddr_in *address, const char *text,
                     int length);
// BrokerCmd with the tag "CMD" = command (at most 127 characters) and the stop tag. 0 or -1.
int zidSendShortBrokerCmd(tZidSocket socket, const struct sockaddr_in *address,
                          const char *command);
int zidStopBroker(tZidSocket socket, const struct sockaddr_in *address); // "QUIT"
// Denounce for the server port, built in buffer (at least 20 bytes). 0 or -1.
int zidSendBrokerDenounce(tZidSocket socket, const struct sockaddr_in *address, void *buffer,
                          int port);
// Fills msg (at least 16 + 128 + the subsystem's length bytes) with a tagged BrokerQuery;
// "HOSTSUBSYS" only when subsystem is not NULL. Returns the length.
int zidSetupQueryMessage(void *msg, const char *subsystem, int broadcast);

// ---- receiving ----

// One datagram of at most size bytes: -1 socket error; 1 when its size differs from its length
// field (ignored); 0 with the sender's address in bytes 8..13.
int zidReadBrokerMsg(tZidSocket socket, void *buffer, int size);
// Waits at most timeout_ms for a datagram of the kind; 0 when it came (in buffer), 1 on time-out.
int zidWaitForBrokerReply(tZidSocket socket, unsigned kind, int timeout_ms, void *buffer, int size);

// ---- questions to the broker ----

// 1 when a UDP socket cannot be bound to 127.0.0.1:port because the address is in use.
int zidLocalBrokerRunning(int port);
// What the broker understands, with buffer of ZidMsgMaxSize bytes: 3 it answered IDENTIFY
// (ident filled), 2 SENDZIDNUMVER (ident filled), 1 a query, 0 nothing; -1 sending failed.
int zidIdentifyBroker(tZidSocket socket, const struct sockaddr_in *address, int timeout_ms,
                      void *buffer, tZidIdent *ident);
// The broker's numeric version; 0 when no reply came in time; -1 when sending failed.
int zidGetBrokerNumVer(tZidSocket socket, const struct sockaddr_in *address, int timeout_ms,
                       void *buffer);

// ---- the server list of a query reply ----
// BrokerReply (3) and BrokerReply2 (20) of zidbrokerd: bytes 16..17 hold 100, 18..19 the number
// of servers n; then n entries: the server's IPv4 address (4 bytes, network order) followed by
// its announce record as the server sent it (texts included).

// Walks the servers of a reply of len bytes: on 1, *info holds the next server (third = its
// address in network order) and *cursor moves on; 0 at the end; ZidErr_InvalidParam when the
// reply is malformed. Start with *cursor = 0.
int zidBrokerReplyNext(tZidAnnounce *info, const void *msg, int len, int *cursor);
