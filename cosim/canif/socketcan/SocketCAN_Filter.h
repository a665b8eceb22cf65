// Identifier filters of the SocketCAN driver: what a filter of the CAN interface layer lets
// through (its identifier range, formats and frame kinds), and the cover of a range by aligned
// blocks of identifiers, each one identifier/mask pair of the kernel's raw-socket filter.
#pragma once

#include "cosim/canif/CANIf.h"

#include <cstdint>

// Whether a layer filter takes a frame: NumIds identifiers from ID (both -1: all), the
// standard or extended format, the classic or FD kind.
inline bool socketCAN_FilterTakes(const tCANIf_Filter &f, uint32_t id, bool ext, bool fd)
{
    if (!(f.Matchcode & (ext ? CANIf_Match_Ext : CANIf_Match_Std))) return false;
    if (!(f.Matchcode & (fd ? CANIf_Match_CANFD : CANIf_Match_CAN))) return false;
    if (f.ID < 0 || f.NumIds < 0) return true;
    return id >= static_cast<uint32_t>(f.ID) &&
           static_cast<uint64_t>(id) < static_cast<uint64_t>(f.ID) + static_cast<uint64_t>(f.NumIds);
}

// The identifiers first .. last (last >= first) as aligned blocks: block i holds base[i] to
// base[i] + size[i] - 1, size a power of two, base a multiple of it. The number of blocks (at
// most 2 x 29 for 29-bit identifiers); at most max are written.
inline int socketCAN_RangeBlocks(uint32_t first, uint32_t last, uint32_t *base, uint32_t *size,
                                 int max)
{
    int n = 0;
    uint64_t a = first;
    while (a <= last) {
        uint64_t s = 1;
        // The largest block that starts at a, is aligned there and stays within the range.
        while ((a & (2 * s - 1)) == 0 && a + 2 * s - 1 <= last) s *= 2;
        if (n < max) {
            base[n] = static_cast<uint32_t>(a);
            size[n] = static_cast<uint32_t>(s);
        }
        ++n;
        a += s;
    }
    return n;
}
