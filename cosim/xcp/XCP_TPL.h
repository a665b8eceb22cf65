// The contract between the XCP protocol layer (cosim/xcp/XCP.h) and its transport layers: one
// descriptor per transport type with the operations the protocol layer calls through it. The
// transports include only this contract, never the protocol layer.
#pragma once

#include <cstdint>

struct tInfo;
struct tXCP_ECU;

// Transport types (the ECU key TransportLayer); only CAN and Ethernet have a transport layer.
enum tXCP_TPLType {
    XCP_TPL_None = -1, // free slot of the protocol layer's table, unsupported kind
    XCP_TPL_CAN = 0,
    XCP_TPL_Ethernet = 1,
    XCP_TPL_FlexRay = 2,
    XCP_TPL_SxI = 3,
    XCP_TPL_USB = 4
};

// What Recv answers beside "no packet" (negative) and "one packet" (0).
enum {
    XCP_TPL_PacketsLost = 0x20000, // one packet copied; packets were lost before it
    XCP_TPL_ConnLost = 0x40000,    // no packet: the ECU closed the connection (*len 0)
    XCP_TPL_BadFrame = 0x80000,    // no packet: a frame the transport cannot hold (length 0 or
                                   // beyond its buffer) was dropped, *len its length field
    XCP_TPL_CutFrame = 0x100000    // no packet: a frame its datagram ends within (short of the
                                   // length its header gives) was dropped, the *len bytes of its
                                   // packet that came in buf
};

// Room a Recv buffer must have: the largest XCP packet.
enum { XCP_TPL_MaxPacket = 65536 };

typedef struct tXCP_TPL {
    int Type;                                             // tXCP_TPLType
    int (*Init)(void);                                    // negative for failure
    void (*DeclQuants)(void);                             //
    void *(*New)(struct tXCP_ECU *ecu);                   // the transport handle, NULL for failure
    int (*Config)(void *tpl, tInfo *inf, const char *prefix); // keys below prefix
    int (*Open)(void *tpl);                               // 0 or negative
    int (*Close)(void *tpl);                              // 0 or negative
    void (*Delete)(void *tpl);                            // frees the handle
    void (*Uninit)(void);                                 //
    // The next complete packet (PID first) into buf (XCP_TPL_MaxPacket bytes) and its length:
    // 0, or XCP_TPL_PacketsLost; XCP_TPL_ConnLost, XCP_TPL_BadFrame or XCP_TPL_CutFrame without
    // a packet; negative when none is waiting.
    int (*Recv)(void *tpl, uint8_t *buf, int *len);
    int (*Send)(void *tpl, const uint8_t *packet, int len); // negative for failure
    // Where the ECU is reached, for messages ("TCP 127.0.0.1:5555"), written into buf of size
    // bytes; NULL: the transport names none.
    void (*Describe)(const void *tpl, char *buf, int size);
} tXCP_TPL;
