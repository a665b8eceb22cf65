// ZID sockets, message buffers and channels: reads command messages piece by piece from a
// non-blocking TCP connection (with the Big-message and skip paths), writes to TCP without
// blocking through a per-connection send buffer, sends and receives single-datagram UDP
// messages, sets socket options, and keeps a registry of channels waited on with one select.
#pragma once

#include <cstdint>
#include <netinet/in.h>
#include <sys/select.h>

typedef int tZidSocket; // a BSD socket descriptor; -1 when none
enum { ZidInvalidSocket = -1 };

// ---- reading command messages ----

enum {
    ZidRead_Start = 0,    // next read starts a message
    ZidRead_Body = 1,     // header present, body being read
    ZidRead_Complete = 2, // a whole message is in the buffer
    ZidRead_Skip = 3      // the message is consumed and thrown away
};

// Results of zidReadCmdMsg.
enum {
    ZidRead_BadLength = -2, // the length field is below the header or beyond the buffer
    ZidRead_Broken = -1,    // peer closed the connection or socket error (errno)
    ZidRead_Incomplete = 0, // call again when the socket is readable
    ZidRead_BigHeader = 1,  // the 28-byte header of a Big message is complete
    ZidRead_Message = 2     // a complete message is in the buffer
};

typedef struct tZidCmdReadBuf {
    int32_t size;                    // capacity [bytes]; 0 when there is no buffer
    int32_t filled;                  // bytes of the current message read (skip: consumed)
    uint8_t *buffer;                 // the message from its first byte (owned)
    int (*kindCheck)(unsigned kind); // stored for the owner; the reader does not call it
    int32_t skipLength;              // total length of the message being skipped
    int32_t busy;                    // set by the owner while another thread holds the message
    int32_t state;                   // ZidRead_Start .. ZidRead_Skip
} tZidCmdReadBuf;

// size < 0: 130000; 0: no buffer. 0, or 1 when the allocation failed (size then 0).
int zidAllocCmdReadBuf(tZidCmdReadBuf *buf, int size, int (*kindCheck)(unsigned kind));
int zidResizeCmdReadBuf(tZidCmdReadBuf *buf, int size); // filled 0; 0 or 1 as above
void zidFreeCmdReadBuf(tZidCmdReadBuf *buf);
void zidStartCmdMsg(tZidCmdReadBuf *buf); // filled 0, state start
int zidSkipCmdMsg(tZidCmdReadBuf *buf);   // skip the message whose header is read; its length
// Continues in dst (a big buffer) the message whose header was read into src.
void zidSwitchCmdReadBuf(tZidCmdReadBuf *dst, const tZidCmdReadBuf *src);
// Advances the reading of one command message; ZidRead_* results. A length field below the
// header size, or beyond this buffer for a message that must be held in it, gives
// ZidRead_BadLength without reading further (the owner skips it with zidSkipCmdMsg when the
// length is at least the header, or drops the connection).
int zidReadCmdMsg(tZidSocket socket, tZidCmdReadBuf *buf);
// One datagram of at most size bytes (size >= 16); stores its source in bytes 8..13. The
// datagram length; 0 when nothing waits; -1 on another error (EMSGSIZE: it did not fit).
int zidReadUdpMsg(tZidSocket socket, void *buf, int size);

// ---- writing ----

typedef struct tZidTcpBuf {
    int32_t chunk;    // > 0: most bytes given to one send by a non-final flush
    int32_t filled;   // bytes waiting; -1: overflow state (sticky)
    int32_t capacity; // [bytes]
    uint8_t *buffer;  // pending bytes, oldest first (owned)
} tZidTcpBuf;

int zidAllocTcpBuf(tZidTcpBuf *buf, int capacity, int chunk); // 0, 1 when out of memory
void zidFreeTcpBuf(tZidTcpBuf *buf);
int zidPutTcpData(tZidTcpBuf *buf, const void *data, int len); // 0; -1 overflow (sticky)
int zidPutTcpMsg(tZidTcpBuf *buf, const void *msg);
int zidFlushTcpBuffer(tZidSocket socket, tZidTcpBuf *buf, int all); // 0, -1 socket error
int zidWriteTcpData(tZidSocket socket, tZidTcpBuf *buf, const void *data, int len); // 0, -1
int zidWriteTcpMsg(tZidSocket socket, tZidTcpBuf *buf, const void *msg);
// Sends everything now, waiting up to 3000 ms in all. 0; -1 socket error; -17 time-out.
int zidWriteInstantTcpData(tZidSocket socket, const void *data, int len);
// One datagram (the message's length field) to address, or on the connected socket for NULL.
// Bytes sent; 0 when the socket would block or the peer refused; -1 on other errors.
int zidWriteUdpMsg(tZidSocket socket, const struct sockaddr_in *address, const void *msg);

// ---- socket options ----

int zidSetBlockingMode(tZidSocket socket, int on); // on != 0: non-blocking. 0, 1 on failure
int zidGetIntSockOptGen(tZidSocket socket, int level, int option); // failure aborts
int zidGetIntSockOpt(tZidSocket socket, int option);               // SOL_SOCKET
int zidSetIntSockOptGen(tZidSocket socket, int level, int option, int value);
int zidSetIntSockOpt(tZidSocket socket, int option, int value);
int zidSetLinger(tZidSocket socket);     // SO_LINGER on, 1 s
int zidGetSocketPort(tZidSocket socket); // local port (host order), 0 when unknown

// ---- channels ----

enum {
    ZidChan_SocketBlocking = 0, // set back to blocking before it is closed
    ZidChan_Socket = 1,
    ZidChan_File = 2 // other kinds: nothing to close
};

typedef struct tZidChannel tZidChannel;
typedef int (*tZidChannelFunc)(tZidChannel *channel); // non-zero: remove the channel

struct tZidChannel {
    int32_t kind;             // ZidChan_*
    int descriptor;           // socket or file descriptor; -1 when closed
    int32_t active;           // only active channels are waited on
    tZidChannelFunc callback; // called when the descriptor is ready
    double lastDispatch;      // time of the last dispatch [ms]
};

extern tZidChannel **Channels; // the registry (owned, with its channels)
extern int nChannels;
extern int maxChannels;

void zidChannelsSetup(void); // empty registry, capacity 11
tZidChannel *zidChannelCreate(int kind, int descriptor, tZidChannelFunc callback);
int zidChannelAdd(tZidChannel *channel); // 0, -1 when out of memory
int zidChannelClose(tZidChannel *channel);
void zidChannelRemove(tZidChannel *channel);
// Adds active descriptors (at most 64, each below FD_SETSIZE); the highest, or -1.
int zidChannelsFdset(fd_set *set);
void zidChannelsDispatch(const fd_set *set, double now);
void zidChannelsCleanup(void);
