// The public binary OpenCRG sample (belgian_block.crg) as published has lost six carriage-return
// bytes to a line-ending conversion: from each loss on, its records of 342 big-endian floats run
// one byte early. The repair puts a CR back before the line feed of the record in front of each
// first record whose heading (its first value) leaves the header's range 2.2 .. 2.7 rad, where
// that brings the next records back into step. Used by the tests and the benchmark.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

// The data after the "$$$$" line repaired in place; the number of bytes put back.
inline int crgSampleRepairLostCR(std::string &bytes, int recFloats = 342, int nRec = 1001)
{
    const size_t head = bytes.find("\n$$$$");
    if (head == std::string::npos) return 0;
    const size_t start = bytes.find('\n', head + 1) + 1;
    const size_t rec = size_t(recFloats) * 4;
    const auto phi = [&](const std::string &b, size_t r) -> double {
        const size_t o = start + r * rec;
        if (o + 4 > b.size()) return NAN;
        uint32_t u = 0;
        for (int k = 0; k < 4; k++) u = (u << 8) | uint8_t(b[o + size_t(k)]);
        float v;
        memcpy(&v, &u, 4);
        return double(v);
    };
    const auto inRange = [&](const std::string &b, size_t r) { const double p = phi(b, r); return p > 2.2 && p < 2.7; };
    int fixes = 0;
    for (size_t r = 1; r < size_t(nRec); r++) {
        if (inRange(bytes, r)) continue;
        bool fixed = false;
        for (size_t o = start + (r - 1) * rec; o < start + r * rec && !fixed; o++) {
            if (bytes[o] != '\n') continue;
            std::string t = bytes;
            t.insert(o, 1, '\r');
            bool ok = true;
            for (size_t k = r; k < r + 3 && k < size_t(nRec); k++) ok = ok && inRange(t, k);
            if (ok) bytes.swap(t), fixed = true, fixes++;
        }
        if (!fixed) return fixes;
    }
    return fixes;
}
