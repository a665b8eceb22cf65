// Binary values of the parameter-file library: a blob is packed (stored or zlib-compressed),
// base64-encoded and guarded by a check block with its length and MD5, then kept as the lines
// of a text key. Holds its own MD5 (RFC 1321) and base64 coder; everything else goes through
// the library's public getters and setters.
#include "infofile/Info_Internal.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int HeadSize = 12;       // size, stored size, method, three zero bytes
constexpr int CheckSize = 24;      // check block C before base64
constexpr int CheckChars = 32;     // C as base64 text (H)
constexpr int FirstTChars = 32;    // characters of T on the first line, behind H
constexpr int LineChars = 64;      // characters of T on every further line
constexpr uint8_t FillByte = 0x0A; // fills the last base64 group instead of '='

enum { MethodStored = 0, MethodZlib = 1 };

void putBE32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

uint32_t getBE32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// ---- MD5 (RFC 1321) ----

struct Md5 {
    uint32_t s[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    uint64_t nBytes = 0;
    uint8_t buf[64];
    size_t nBuf = 0;

    static uint32_t rotl(uint32_t x, int c) { return x << c | x >> (32 - c); }

    void block(const uint8_t *p)
    {
        static constexpr uint32_t K[64] = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
            0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
            0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
            0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
            0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
            0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
            0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
            0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
            0xeb86d391};
        static constexpr int R[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
        uint32_t m[16];
        for (int i = 0; i < 16; i++)
            m[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
                   uint32_t(p[4 * i + 3]) << 24;
        uint32_t a = s[0], b = s[1], c = s[2], d = s[3];
        for (int i = 0; i < 64; i++) {
            uint32_t f;
            int g;
            switch (i / 16) {
            case 0:
                f = (b & c) | (~b & d), g = i;
                break;
            case 1:
                f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
                break;
            case 2:
                f = b ^ c ^ d, g = (3 * i + 5) % 16;
                break;
            default:
                f = c ^ (b | ~d), g = (7 * i) % 16;
                break;
            }
            uint32_t t = d;
            d = c;
            c = b;
            b = b + rotl(a + f + K[i] + m[g], R[i / 16 * 4 + i % 4]);
            a = t;
        }
        s[0] += a, s[1] += b, s[2] += c, s[3] += d;
    }

    void update(const void *data, size_t n)
    {
        auto p = static_cast<const uint8_t *>(data);
        nBytes += n;
        while (n > 0) {
            size_t k = std::min(n, sizeof buf - nBuf);
            memcpy(buf + nBuf, p, k);
            nBuf += k, p += k, n -= k;
            if (nBuf == sizeof buf) {
                block(buf);
                nBuf = 0;
            }
        }
    }

    void final(uint8_t digest[16])
    {
        uint64_t bits = nBytes * 8;
        static const uint8_t pad[64] = {0x80};
        update(pad, nBuf < 56 ? 56 - nBuf : 120 - nBuf);
        uint8_t len[8];
        for (int i = 0; i < 8; i++) len[i] = uint8_t(bits >> (8 * i));
        update(len, 8);
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) digest[4 * i + j] = uint8_t(s[i] >> (8 * j));
    }
};

// ---- base64, standard alphabet, last group filled with FillByte instead of '=' ----

constexpr char B64Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each byte as a base64 digit, -1 outside the alphabet.
struct B64Decode {
    int8_t v[256];
    B64Decode()
    {
        memset(v, -1, sizeof v);
        for (int i = 0; i < 64; i++) v[uint8_t(B64Chars[i])] = int8_t(i);
    }
};

} // namespace

// The few pieces below are not static so that the unit tests can reach them; no other module
// declares or calls them.

// MD5 digest of n bytes.
void infoMD5(const void *data, size_t n, uint8_t digest[16])
{
    Md5 md;
    md.update(data, n);
    md.final(digest);
}

// Appends the base64 text of n bytes to out; 4 characters per 3 bytes, a short last group is
// filled with 0x0A bytes, so the text never holds '='.
void infoBase64Encode(const uint8_t *p, size_t n, std::string &out)
{
    out.reserve(out.size() + (n + 2) / 3 * 4);
    for (size_t i = 0; i < n; i += 3) {
        uint8_t b[3] = {p[i], i + 1 < n ? p[i + 1] : FillByte, i + 2 < n ? p[i + 2] : FillByte};
        out += B64Chars[b[0] >> 2];
        out += B64Chars[(b[0] & 3) << 4 | b[1] >> 4];
        out += B64Chars[(b[1] & 15) << 2 | b[2] >> 6];
        out += B64Chars[b[2] & 63];
    }
}

// Decodes base64 text whose length is a multiple of 4 into 3 bytes per 4 characters;
// 0 on success, -1 for a bad length or a character outside the alphabet.
int infoBase64Decode(std::string_view t, std::vector<uint8_t> &out)
{
    static const B64Decode dec;
    if (t.size() % 4 != 0) return -1;
    out.resize(t.size() / 4 * 3);
    uint8_t *o = out.data();
    for (size_t i = 0; i < t.size(); i += 4) {
        int a = dec.v[uint8_t(t[i])], b = dec.v[uint8_t(t[i + 1])];
        int c = dec.v[uint8_t(t[i + 2])], d = dec.v[uint8_t(t[i + 3])];
        if ((a | b | c | d) < 0) return -1;
        uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
        *o++ = uint8_t(v >> 16);
        *o++ = uint8_t(v >> 8);
        *o++ = uint8_t(v);
    }
    return 0;
}

// Lines of the binary text form of n bytes with the given M; method 1 when compress is set and
// zlib makes the data smaller, else method 0. n must be at least 1.
std::vector<std::string> infoBinEncode(const void *data, uint32_t n, int compress, uint32_t m)
{
    std::vector<uint8_t> p(HeadSize + size_t(n));
    uint32_t stored = n;
    int method = MethodStored;
    if (compress) {
        uLongf zLen = n;
        if (compress2(p.data() + HeadSize, &zLen, static_cast<const Bytef *>(data), n,
                      Z_DEFAULT_COMPRESSION) == Z_OK &&
            zLen < n) {
            stored = uint32_t(zLen);
            method = MethodZlib;
            p.resize(HeadSize + size_t(stored));
        }
    }
    if (method == MethodStored) memcpy(p.data() + HeadSize, data, n);
    putBE32(&p[0], n);
    putBE32(&p[4], stored);
    p[8] = uint8_t(method);

    std::string t;
    infoBase64Encode(p.data(), p.size(), t);

    uint8_t c[CheckSize];
    putBE32(c, uint32_t(t.size()) ^ m);
    infoMD5(t.data(), t.size(), c + 4);
    putBE32(c + 20, m);

    std::vector<std::string> lines;
    lines.reserve(2 + (t.size() - std::min(t.size(), size_t(FirstTChars))) / LineChars);
    std::string first;
    infoBase64Encode(c, sizeof c, first);
    first.append(t, 0, FirstTChars);
    lines.push_back(std::move(first));
    for (size_t i = FirstTChars; i < t.size(); i += LineChars)
        lines.push_back(t.substr(i, LineChars));
    return lines;
}

// Checks and unpacks the joined lines of a binary value into a new buffer (caller frees).
// 0 on success, else the error code: InfoErr_BinCorrupt or InfoErr_BinFormat.
int infoBinDecode(std::string_view text, void **data, uint32_t *size)
{
    if (text.size() < size_t(CheckChars)) return InfoErr_BinCorrupt;
    std::vector<uint8_t> c;
    if (infoBase64Decode(text.substr(0, CheckChars), c) < 0) return InfoErr_BinCorrupt;
    std::string_view t = text.substr(CheckChars);
    if (t.size() != (getBE32(&c[0]) ^ getBE32(&c[20]))) return InfoErr_BinCorrupt;
    uint8_t digest[16];
    infoMD5(t.data(), t.size(), digest);
    if (memcmp(digest, &c[4], sizeof digest) != 0) return InfoErr_BinCorrupt;

    std::vector<uint8_t> p;
    if (infoBase64Decode(t, p) < 0 || p.size() < size_t(HeadSize)) return InfoErr_BinCorrupt;
    uint32_t s = getBE32(&p[0]), z = getBE32(&p[4]);
    int method = p[8];
    if (method != MethodStored && method != MethodZlib) return InfoErr_BinFormat;
    if (z > p.size() - HeadSize) return InfoErr_BinCorrupt;
    // deflate cannot expand data more than 1032 times: a larger size is damage, and must not
    // make us allocate gigabytes
    if (method == MethodStored ? s != z : uint64_t(s) > uint64_t(z) * 1032)
        return InfoErr_BinCorrupt;

    auto buf = static_cast<uint8_t *>(malloc(s > 0 ? s : 1));
    if (method == MethodStored) {
        memcpy(buf, &p[HeadSize], s);
    } else {
        uLongf outLen = s;
        if (uncompress(buf, &outLen, &p[HeadSize], z) != Z_OK || outLen != s) {
            free(buf);
            return InfoErr_BinCorrupt;
        }
    }
    *data = buf;
    if (size) *size = s;
    return 0;
}

namespace {

// A fresh pseudo-random M for every value written; it only varies the check block.
uint32_t drawM()
{
    static std::mt19937 gen(std::random_device{}() ^
                            uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    return uint32_t(gen());
}

int setBin(tInfo *inf, const char *key, const void *data, int size, int compress)
{
    if (key == nullptr || key[0] == '\0') {
        infoSetErr(InfoErr_BadKey);
        return -1;
    }
    static const char *const noLines[] = {nullptr};
    if (size <= 0 || data == nullptr) return InfoSetTxtN(inf, key, 0, noLines);

    std::vector<std::string> lines = infoBinEncode(data, uint32_t(size), compress, drawM());
    std::vector<const char *> ptrs;
    ptrs.reserve(lines.size());
    for (const std::string &l : lines) ptrs.push_back(l.c_str());
    return InfoSetTxtN(inf, key, int(ptrs.size()), ptrs.data());
}

} // namespace

// ---- public functions ----

int InfoGetBin(void **data, uint32_t *size, tInfo *inf, const char *key)
{
    INFO_GUARD;
    const char **txt;
    if (InfoGetTxt(&txt, inf, key) < 0) return -1;
    if (txt[0] == nullptr) { // empty text key: a value of size 0
        free(txt);
        *data = malloc(1);
        if (size) *size = 0;
        return 0;
    }
    std::string joined;
    for (const char **l = txt; *l; l++) joined += *l;
    free(txt);

    int err = infoBinDecode(joined, data, size);
    if (err != 0) {
        infoSetErr(err);
        return -1;
    }
    return 0;
}

// The default is copied, so that the caller frees the result in every case.
int InfoGetBinDef(void **data, uint32_t *size, tInfo *inf, const char *key, const void *def,
                  uint32_t defSize)
{
    INFO_GUARD;
    if (InfoGetBin(data, size, inf, key) == 0) return 0;
    if (InfoErrno != InfoErr_NoKey) return -1;
    if (def == nullptr) defSize = 0;
    void *copy = malloc(defSize > 0 ? defSize : 1);
    if (defSize > 0) memcpy(copy, def, defSize);
    *data = copy;
    if (size) *size = defSize;
    return 1;
}

int InfoSetBin(tInfo *inf, const char *key, const void *data, int size)
{
    INFO_GUARD;
    return setBin(inf, key, data, size, 0);
}

int InfoSetZBin(tInfo *inf, const char *key, const void *data, int size)
{
    INFO_GUARD;
    return setBin(inf, key, data, size, 1);
}
