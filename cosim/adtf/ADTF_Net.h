// ADTF stream transport over the sockets: the non-blocking UDP receive socket, the UDP send
// socket, the TCP connection with its bounded connect wait, and the receive steps that tell
// the peer's datagrams from other senders' and cut a TCP byte stream into messages. Main
// thread; nothing here allocates per cycle (the buffers are the caller's).
#pragma once

#include "cosim/adtf/ADTF_Stream.h"

#include <netinet/in.h>

// Non-blocking IPv4 datagram socket bound to bindAddr (NULL or "": any) and port; 0 or -1.
int ADTF_UDPCreateRecvSocket(const char *bindAddr, uint16_t port, int *sock);
// Datagram socket and the address of host:port; 0 or -1 ("ADTF: Unknown server name %s").
int ADTF_UDPCreateSendSocket(const char *host, uint16_t port, struct sockaddr_in *addr, int *sock);
// Connects to host:port, waiting at most sec + usec for each address; 0 or -1.
int ADTF_TCPConnect(const char *host, uint16_t port, long sec, long usec, int *sock);

// One datagram into buf (ADTF_MaxMessage bytes), its sender in *from: its length (0 for an
// empty datagram), -1 when none was there.
int ADTF_UDPReceive(int sock, unsigned char *buf, struct sockaddr_in *from);
// 1 when a datagram from this sender is the peer's: the same address and the same port (a
// datagram from another port of the peer's host is another sender's), else 0.
int ADTF_UDPIsPeer(const struct sockaddr_in *from, const struct sockaddr_in *peer);
// Drains what the TCP socket holds into the assembly: the length of a complete message in
// a->buf (> 0; handle it, then ADTF_TcpConsume), 0 not yet, -1 a socket error, -2 the peer
// closed the connection.
int ADTF_TCPReceive(int sock, tADTF_TcpAsm *a);

// Sends one message; 0, or -1 when the socket refused it.
int ADTF_UDPSend(int sock, const struct sockaddr_in *addr, const unsigned char *buf, uint32_t n);
int ADTF_TCPSend(int sock, const unsigned char *buf, uint32_t n);
