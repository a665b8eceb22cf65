// XCP on Ethernet: the transport layer of the XCP protocol over TCP or UDP, each packet behind
// a header of its length and a counter (little-endian). The ECU is the server; the master
// connects to it. One connection per ECU, used by the thread that steps that ECU.
#pragma once

#include "cosim/xcp/XCP_TPL.h"

#include <cstdint>

extern const tXCP_TPL XCP_On_Eth; // type XCP_TPL_Ethernet, the operations below

enum {
    XCPoe_RxBufSize = 655360,  // receive buffer of a connection [bytes]
    XCPoe_MaxPacket = 65532,   // largest packet sent
    XCPoe_ConnectWaitMs = 1000 // longest wait for a TCP connect [ms]
};

int XCPoe_Init(void);   // marks the module initialised; 0
void XCPoe_Uninit(void);
void XCPoe_DeclQuants(void); // nothing to declare
void *XCPoe_New(struct tXCP_ECU *ecu); // a closed connection; NULL when memory runs out
// Keys below prefix: Preferred ("tcp", "udp"), Port, HostName, IP; 0.
int XCPoe_Config(void *t, tInfo *inf, const char *prefix);
// A socket of the configured kind with 1 ms time-outs, connected when the ECU answers (a TCP
// connect waits at most XCPoe_ConnectWaitMs); 0 once the socket exists, -1 when one is open
// already or it cannot be made.
int XCPoe_Open(void *t);
int XCPoe_Close(void *t); // 0
void XCPoe_Delete(void *t);
// The next complete packet: 0, XCP_TPL_PacketsLost when its counter skipped, -1 when none;
// XCP_TPL_ConnLost once when the ECU closed the TCP connection, XCP_TPL_BadFrame for a frame
// of length 0 (taken alone) or longer than the largest packet (the stream is then out of step:
// what is buffered is dropped), both without a packet; XCP_TPL_CutFrame for what is left of a UDP
// datagram that ends within a frame (as soon as the datagram is read), the bytes of its packet
// that came in buffer.
int XCPoe_Recv(void *t, uint8_t *buffer, int *len);
// Sends one packet behind its header (connecting first when not connected); 0 or -1.
int XCPoe_Send(void *t, const uint8_t *packet, int len);
void XCPoe_Describe(const void *t, char *buf, int size); // "TCP 127.0.0.1:5555"

// ---- the state a test looks at ----

int XCPoe_IsConnected(const void *t);    // 1 while connected
int XCPoe_SendCounter(const void *t);    // counter of the next packet sent
// UDP: datagrams the system dropped since the socket was made, its receive buffer full (0 where
// the system does not tell, and over TCP, which loses nothing)
uint32_t XCPoe_Dropped(const void *t);
// The bytes of a frame begun and not yet complete (a TCP stream's: what came of it, its header
// included; 0: none), the packet length its header declares into *declared (-1: the header is
// not whole).
int XCPoe_FrameBegun(const void *t, int *declared);
