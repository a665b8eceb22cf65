// ADTF stream transport over the sockets: the non-blocking UDP receive socket, the UDP send
// socket, the TCP connection with its bounded connect wait, and the receive steps that take
// datagrams only from the peer and cut a TCP byte stream into messages. Main thread; nothing
// here allocates per cycle (the buffers are the caller's).
#pragma once

#include "cosim/adtf_stream.h"

#include <netinet/in.h>

// Non-blocking IPv4 datagram socket bound to bindAddr (NULL or "": any) and port; 0 or -1.
int ADTF_UDPCreateRecvSocket(const char *bindAddr, uint16_t port, int *sock);
// Datagram socket and the address of host:port; 0 or -1 ("ADTF: Unknown server name %s").
int ADTF_UDPCreateSendSocket(const char *host, uint16_t port, struct sockaddr_in *addr, int *sock);
// Connects to host:port, waiting at most sec + usec for each address; 0 or -1.
int ADTF_TCPConnect(const char *host, uint16_t port, long sec, long usec, int *sock);

// One datagram into buf (ADTF_MaxMessage bytes): its length, 0 when none was there or it came
// from another address than the peer's.
int ADTF_UDPReceive(int sock, const struct sockaddr_in *peer, unsigned char *buf);
// Drains what the TCP socket holds into the assembly: the length of a complete message in
// a->buf (> 0; handle it, then ADTF_TcpConsume), 0 not yet, -1 a socket error, -2 the peer
// closed the connection.
int ADTF_TCPReceive(int sock, tADTF_TcpAsm *a);

// Sends one message; 0, or -1 when the socket refused it.
int ADTF_UDPSend(int sock, const struct sockaddr_in *addr, const unsigned char *buf, uint32_t n);
int ADTF_TCPSend(int sock, const unsigned char *buf, uint32_t n);
