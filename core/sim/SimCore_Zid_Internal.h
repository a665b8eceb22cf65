// Helpers shared by the core's client-messaging modules (dispatcher, status messages,
// animation and GPU-sensor clients): the byte order of the message fields, bounded text
// appending into message buffers, and the core's log selections these modules honour.
#pragma once

#include "core/sim/SimCore_Main.h"
#include "zid/ZidWire.h"

#include <cstdint>
#include <cstring>

namespace simcore_zid {

// ---- big-endian fields (channel 1 ids, channel 2 payloads) ----

inline void put16(unsigned char *p, uint32_t v)
{
    zidPut16(p, uint16_t(v));
}
inline void put32(unsigned char *p, uint32_t v)
{
    zidPut32(p, v);
}
inline void put64(unsigned char *p, uint64_t v)
{
    zidPut64(p, v);
}
inline void putFloat(unsigned char *p, double v)
{
    zidPutFloat(p, v);
}
inline void putDouble(unsigned char *p, double v)
{
    zidPutDouble(p, v);
}
inline uint32_t get16(const void *q)
{
    return zidGet16(q);
}
inline uint32_t get32(const void *q)
{
    return zidGet32(q);
}
inline float getFloat(const void *q)
{
    return zidGetFloat(q);
}

// ---- message building ----

// A message under construction in a fixed buffer: texts and bytes are appended while they fit;
// what does not fit is cut (texts keep their terminating NUL when any of them fits).
struct MsgBuf {
    unsigned char *buf; // message start
    int cap;            // capacity [bytes]
    int len = 0;        // bytes written

    MsgBuf(unsigned char *b, int capacity) : buf(b), cap(capacity) {}
    void zero(int n) // n zero bytes
    {
        if (n > cap - len) n = cap - len;
        if (n <= 0) return;
        memset(buf + len, 0, size_t(n));
        len += n;
    }
    void bytes(const void *p, int n) // n bytes without terminator
    {
        if (n > cap - len) n = cap - len;
        if (n <= 0) return;
        memcpy(buf + len, p, size_t(n));
        len += n;
    }
    void text(const char *s) // s and its NUL (NULL: the empty text)
    {
        if (len >= cap) return;
        if (s == nullptr) s = "";
        int n = int(strnlen(s, size_t(cap - len - 1)));
        memcpy(buf + len, s, size_t(n));
        len += n;
        buf[len++] = 0;
    }
};

// An 8-byte tag field: the tag and NUL bytes.
inline void putTag(unsigned char *p, const char *tag)
{
    memset(p, 0, 8);
    memcpy(p, tag, strnlen(tag, 8));
}

// ---- log selections (SimCore.Log) ----

inline bool logOn(int flag)
{
    return simCore.LogFlags[flag] != 0;
}

// The path as the GUI sees it: mapped from this host to the origin host ("" for NULL). The
// text stays valid until the next call.
const char *guiPath(const char *path);

} // namespace simcore_zid

// ---- across the modules ----

struct tGPUSensor;
// The GPU-sensor record of a ZID client, NULL when the client is none (no log line).
tGPUSensor *simCore_GPUSensor_Find(int client);
// Forgets the GUI and commander clients (program start, tests).
void simCore_GuiCmd_Reset(void);
// Restarts the periodic status sender's schedule and forgets the application class.
void simCore_ZidStatus_Reset(void);

namespace simcore_zid {

} // namespace simcore_zid
