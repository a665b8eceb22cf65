// What the ADAS platform link's files share: the big-endian writes of the platform's datagrams,
// used by the test-run steps (hello, CAN frames handed to user code) and by the socket layer
// (position and send fields). Not for use outside the link.
#pragma once

#include <cstdint>

inline void adasrp_Put16(unsigned char *p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}
inline void adasrp_Put32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}
inline void adasrp_Put64(unsigned char *p, uint64_t v)
{
    adasrp_Put32(p, static_cast<uint32_t>(v >> 32));
    adasrp_Put32(p + 4, static_cast<uint32_t>(v));
}
