// CRC algorithms of the bus simulation: the 8- and 16-bit CRCs step most significant bit first
// through tables of their polynomials; the reflected 32- and 64-bit CRCs step through tables of
// the bit-reversed polynomials, which gives the same CRCs as reversing every byte and the
// result around a most-significant-bit-first table. All tables are built by the compiler.
#include "cosim/secoc/CRC.h"

#include <array>

namespace {

// Entry i: i in the register's top byte, shifted left eight times, the polynomial XOR-ed in
// after each shift that pushed out a one.
template <typename T, int Width>
constexpr std::array<T, 256> msbFirstTable(T poly)
{
    std::array<T, 256> t{};
    const T top = T(1) << (Width - 1);
    const T mask = Width == 8 * sizeof(T) ? T(~T(0)) : T((T(1) << Width) - 1);
    for (int i = 0; i < 256; ++i) {
        T r = T(T(i) << (Width - 8));
        for (int k = 0; k < 8; ++k) r = (r & top) ? T(T(r << 1) ^ poly) : T(r << 1);
        t[i] = T(r & mask);
    }
    return t;
}

// Entry i of a reflected CRC: i in the register's low byte, shifted right eight times, the
// bit-reversed polynomial XOR-ed in after each shift that pushed out a one.
template <typename T>
constexpr std::array<T, 256> reflectedTable(T reversedPoly)
{
    std::array<T, 256> t{};
    for (int i = 0; i < 256; ++i) {
        T r = T(i);
        for (int k = 0; k < 8; ++k) r = (r & 1) ? T((r >> 1) ^ reversedPoly) : T(r >> 1);
        t[i] = r;
    }
    return t;
}

constexpr std::array<uint8_t, 256> CRC8_Table = msbFirstTable<uint8_t, 8>(0x1D);
constexpr std::array<uint8_t, 256> CRC8H2F_Table = msbFirstTable<uint8_t, 8>(0x2F);
constexpr std::array<uint16_t, 256> CRC16_CCITT_Table = msbFirstTable<uint16_t, 16>(0x1021);
// Bit-reversed 0x04C11DB7, 0xF4ACFB13 and 0x42F0E1EBA9EA3693.
constexpr std::array<uint32_t, 256> CRC32_Table = reflectedTable<uint32_t>(0xEDB88320u);
constexpr std::array<uint32_t, 256> CRC32P4_Table = reflectedTable<uint32_t>(0xC8DF352Fu);
constexpr std::array<uint64_t, 256> CRC64_Table =
    reflectedTable<uint64_t>(0xC96C5795D7870F42ull);

// The published first entries of the tables, so that a wrong polynomial fails the build.
static_assert(CRC8_Table[1] == 0x1D && CRC8H2F_Table[1] == 0x2F);
static_assert(CRC16_CCITT_Table[1] == 0x1021);
static_assert(CRC32_Table[1] == 0x77073096u && CRC32_Table[255] == 0x2D02EF8Du);

unsigned step8(const std::array<uint8_t, 256> &t, unsigned r, const unsigned char *d, int n)
{
    for (int i = 0; i < n; ++i) r = t[(r ^ d[i]) & 0xFF];
    return r;
}

template <typename T>
T stepReflected(const std::array<T, 256> &t, T r, const unsigned char *d, int n)
{
    for (int i = 0; i < n; ++i) r = (r >> 8) ^ t[(r ^ d[i]) & 0xFF];
    return r;
}

// A chained 8-bit CRC with initial value and final XOR 0xFF.
unsigned chain8(const std::array<uint8_t, 256> &t, const unsigned char *data, int len,
                unsigned start, unsigned char first)
{
    if (len <= 0) return first == 1 ? 0x00u : start;
    const unsigned r0 = first == 1 ? 0xFFu : (~start & 0xFFu);
    return ~step8(t, r0, data, len) & 0xFFu;
}

template <typename T>
T chainReflected(const std::array<T, 256> &t, const unsigned char *data, int len, T start,
                 unsigned char first)
{
    if (len <= 0) return first == 1 ? T(0) : start;
    const T r0 = first == 1 ? T(~T(0)) : T(~start);
    return T(~stepReflected(t, r0, data, len));
}

} // namespace

unsigned GetCRC_J1850(const unsigned char *data, int len)
{
    return GetCRC_J1850_User(data, len, 0xFF, 0xFF);
}

unsigned GetCRC_J1850_Zero(const unsigned char *data, int len)
{
    return GetCRC_J1850_User(data, len, 0x00, 0x00);
}

unsigned GetCRC_J1850_User(const unsigned char *data, int len, unsigned init, unsigned finalXor)
{
    const unsigned r = len > 0 ? step8(CRC8_Table, init & 0xFFu, data, len) : (init & 0xFFu);
    return r ^ finalXor;
}

unsigned GetCRC_CRC8(const unsigned char *data, int len, unsigned start, unsigned char first)
{
    return chain8(CRC8_Table, data, len, start, first);
}

unsigned GetCRC_CRC8H2F(const unsigned char *data, int len, unsigned start, unsigned char first)
{
    return chain8(CRC8H2F_Table, data, len, start, first);
}

unsigned GetCRC_CRC16(const unsigned char *data, int len, unsigned start, unsigned char first)
{
    if (len <= 0) return first == 1 ? 0xFFFFu : start;
    unsigned r = first == 1 ? 0xFFFFu : (start & 0xFFFFu);
    for (int i = 0; i < len; ++i)
        r = ((r << 8) ^ CRC16_CCITT_Table[((r >> 8) ^ data[i]) & 0xFF]) & 0xFFFFu;
    return r;
}

unsigned GetCRC_CCITT_FALSE(const unsigned char *data, int len, unsigned start,
                            unsigned char first)
{
    return GetCRC_CRC16(data, len, start, first);
}

uint32_t GetCRC_CRC32(const unsigned char *data, int len, uint32_t start, unsigned char first)
{
    return chainReflected(CRC32_Table, data, len, start, first);
}

uint32_t GetCRC_CRC32P4(const unsigned char *data, int len, uint32_t start, unsigned char first)
{
    return chainReflected(CRC32P4_Table, data, len, start, first);
}

uint64_t GetCRC_CRC64(const unsigned char *data, int len, uint64_t start, unsigned char first)
{
    return chainReflected(CRC64_Table, data, len, start, first);
}

uint64_t GetCRC_ECMA64(const unsigned char *data, int len, uint64_t start, unsigned char first)
{
    return GetCRC_CRC64(data, len, start, first);
}

namespace {

// The CRC of a reflected algorithm over the data without the w-byte field at offset.
template <typename T, typename F>
T withoutField(F crc, const unsigned char *data, int len, int offset, int w)
{
    if (offset < 0) offset = len;
    const int head = offset < len ? offset : len;
    T c = crc(data, head, T(0), 1); // the CRC of no data chains like the initial value
    if (len - (offset + w) > 0) c = crc(data + offset + w, len - (offset + w), c, 0);
    return c;
}

} // namespace

uint32_t GetCRC_E2E32P4(const unsigned char *data, int len, uint32_t, int crcOffset)
{
    return withoutField<uint32_t>(GetCRC_CRC32P4, data, len, crcOffset, 4);
}

uint64_t GetCRC_E2E64P7(const unsigned char *data, int len, uint64_t, int crcOffset)
{
    return withoutField<uint64_t>(GetCRC_CRC64, data, len, crcOffset, 8);
}
