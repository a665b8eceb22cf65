// Text and memory helpers of the runtime services: cat and StringJoin (static buffers),
// keywords, trimming, CRC-32, binary search, name lists, command-line splitting, dotted IPv4.
// cat runs for every parameter key a model builds, so it allocates nothing.
#include "core/rt/TextUtils.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The array bound and the size argument of cat are both taken from this constant, so the bounds
// checks in appendBounded follow any change made here.
constexpr int CatSize = 2048;      // cat buffer, terminator included
constexpr int MaxNameLen = 263;    // longest name kept by VK_Names2StrVec
constexpr int CmdLineInitial = 16; // first capacity of the VK_SplitCmdLine array

char CatBuf[CatSize];

// StringJoin allocates this buffer on its first call and keeps it for later ones. JoinSize must
// stay above zero because growth works by doubling: 5, 10, 20, 40.
char *JoinBuf = nullptr;
size_t JoinSize = 5;

bool isWhite(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Appends src to dst (size bytes, *len used) as far as it fits. memmove, because a caller may
// hand in a text that lies inside dst (reported, but it must not corrupt memory).
void appendBounded(char *dst, int size, int *len, const char *src)
{
    // The one byte held back is for the terminator. This needs size >= 1 and *len <= size - 1;
    // since n cannot exceed room, the second condition still holds after the append.
    size_t room = (size_t)(size - 1 - *len);
    size_t n = strnlen(src, room);
    memmove(dst + *len, src, n);
    *len += (int)n;
    dst[*len] = '\0';
}

bool inside(const char *p, const char *buf, int size)
{
    return p >= buf && p < buf + size;
}

char *catInto(char *dst, const char *s1, const char *s2, int size)
{
    // The check comes before dst is emptied below; afterwards an overlapping text could no longer
    // be printed in full.
    if (inside(s1, dst, size) || inside(s2, dst, size))
        printf("Internal error - buffer overlap: cat('%s', '%s')\n", s1, s2);
    int len = 0;
    dst[0] = '\0';
    appendBounded(dst, size, &len, s1);
    appendBounded(dst, size, &len, s2);
    return dst;
}

// The reflected CRC-32 table, built at compile time.
struct tCrcTable {
    uint32_t v[256];
    constexpr tCrcTable() : v()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // Eight steps push the byte through the polynomial one bit at a time. For i = 0x80,
            // seven shifts leave 1, and the eighth finds the low bit set and yields 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            v[i] = c;
        }
    }
};
constexpr tCrcTable crcTable;

// The source range needs no terminator, so names and arguments can be cut straight out of a longer
// text. The copy comes from malloc, as VK_FreeStrVec expects.
char *dupRange(const char *start, size_t n)
{
    char *s = (char *)malloc(n + 1);
    if (s == nullptr) return nullptr;
    memcpy(s, start, n);
    s[n] = '\0';
    return s;
}

} // namespace

// ---- joining ----

char *cat(const char *s1, const char *s2)
{
    return catInto(CatBuf, s1, s2, CatSize);
}

char *cat_rs(char *dst, const char *s1, const char *s2, int size)
{
    if (size <= 0) return dst;
    return catInto(dst, s1, s2, size);
}

char *cat_r(char *dst, const char *s1, const char *s2)
{
    // Both lengths are taken before anything is written. That lets s1 be dst itself, which appends
    // s2 in place.
    size_t n1 = strlen(s1), n2 = strlen(s2);
    memmove(dst, s1, n1);
    memmove(dst + n1, s2, n2);
    dst[n1 + n2] = '\0';
    return dst;
}

char *StringJoin(int separator, const char *first, ...)
{
    static char empty[1];
    if (JoinBuf == nullptr) {
        JoinBuf = (char *)malloc(JoinSize);
        if (JoinBuf == nullptr) return empty;
    }
    size_t len = 0;
    // Emptying the buffer first gives "" when there are no texts. It also means that no argument
    // may point to an earlier result of this function.
    JoinBuf[0] = '\0';
    va_list ap;
    va_start(ap, first);
    bool isFirst = true;
    for (const char *s = first; s != nullptr; s = va_arg(ap, const char *), isFirst = false) {
        bool sep = separator != 0 && !isFirst;
        size_t n = strlen(s);
        // The 1 is for the terminator. Joining "abc" and "defg" with a comma needs 4 bytes, then 3
        // + 4 + 1 + 1 = 9, so the buffer grows from 5 to 10.
        size_t need = len + n + 1 + (sep ? 1 : 0);
        if (need > JoinSize) {
            size_t size = JoinSize;
            while (size < need) size *= 2;
            char *p = (char *)realloc(JoinBuf, size);
            if (p == nullptr) break; // out of memory: the texts joined so far
            JoinBuf = p;
            JoinSize = size;
        }
        // The separator overwrites the old terminator, and the copy of n + 1 bytes brings a new
        // one. The buffer is therefore a complete string after each round, which the early exit on
        // failed growth relies on.
        if (sep) JoinBuf[len++] = (char)separator;
        memcpy(JoinBuf + len, s, n + 1);
        len += n;
    }
    va_end(ap);
    return JoinBuf;
}

// ---- copying and clearing ----

int StringCopy(char *dst, int size, const char *src)
{
    if (size <= 0) return -1;
    // strnlen limits the reading too, so src may be unterminated beyond size - 1 characters. With
    // size 4, "abcdef" and "abc" both give 3, so the result does not reveal a cut.
    size_t n = strnlen(src, (size_t)size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
    return (int)n;
}

void VK_StrZero(char *text)
{
    if (text != nullptr) memset(text, 0, strlen(text));
}

void VK_MemZero(void *memory, int length)
{
    if (memory != nullptr && length > 0) memset(memory, 0, (size_t)length);
}

// ---- keywords and lines ----

int isEmptyLine(const char *line)
{
    while (*line != '\0' && *line != '\n' && isWhite(*line)) ++line;
    // The loop stops at a line feed although it counts as white space, so text on a following line
    // has no influence: "  \nabc" is empty.
    return *line == '\0' || *line == '\n' || *line == '#';
}

// Passing *end back in as text walks through the keywords of a line. When none is left, *start and
// *end are equal and point to the terminator.
void StringNextKeyword(const char *text, const char **start, const char **end)
{
    if (text == nullptr) {
        *start = *end = nullptr;
        return;
    }
    while (*text != '\0' && isWhite(*text)) ++text;
    *start = text;
    while (*text != '\0' && !isWhite(*text)) ++text;
    *end = text;
}

char *StringNextKeyword2Buf(const char *text, const char **start, const char **end, char *buf,
                            int bufSize)
{
    StringNextKeyword(text, start, end);
    if (bufSize <= 0) return nullptr;
    buf[0] = '\0';
    if (*start == nullptr) return buf;
    size_t n = (size_t)(*end - *start);
    // A keyword as long as bufSize leaves no place for the terminator. *start and *end are already
    // set, so the caller can still reach a keyword that was refused.
    if (n >= (size_t)bufSize) return nullptr;
    memcpy(buf, *start, n);
    buf[n] = '\0';
    return buf;
}

void StringTrim(const char *text, const char *set, const char **start, const char **end)
{
    // The bound e is needed in the first loop because strchr also matches the terminator and would
    // run past the end. A text made up entirely of characters of set gives an empty range at its
    // end.
    const char *e = text + strlen(text);
    while (text < e && strchr(set, *text) != nullptr) ++text;
    while (e > text && strchr(set, e[-1]) != nullptr) --e;
    *start = text;
    *end = e;
}

// ---- checksums and search ----

uint32_t VK_ChkSum2(const void *memory, unsigned length, uint32_t start)
{
    const unsigned char *p = (const unsigned char *)memory;
    uint32_t crc = start;
    // The low byte of the running value and the next data byte select the table entry. With no
    // final inversion, the result for one block can serve directly as start for the next.
    for (unsigned i = 0; i < length; ++i) crc = crcTable.v[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t VK_ChkSum(const void *memory, unsigned length)
{
    return VK_ChkSum2(memory, length, 0);
}

// Elements before lo are not greater than key and those after hi are greater. In {10, 20, 20, 30},
// key 20 probes positions 2, 3 and 2 and gives index 2, found; key 25 takes the same path and
// gives index 3, not found.
int VK_BinSearch(int *index, const void *key, const void *array, int count, int size,
                 int (*compare)(const void *key, const void *element))
{
    if (count <= 0) {
        *index = 0;
        return 0;
    }
    const char *base = (const char *)array;
    int lo = 0, hi = count - 1, mid, r;
    for (;;) {
        // Rounding up guarantees progress: with lo = 0 and hi = 1, rounding down would probe 0 and
        // set lo = 0 forever. The exit test follows the comparison so that r belongs to the final
        // position.
        mid = (lo + hi + 1) / 2;
        r = compare(key, base + (size_t)mid * (size_t)size);
        if (lo == hi) break;
        if (r < 0)
            hi = mid - 1;
        else
            lo = mid;
    }
    *index = r > 0 ? mid + 1 : mid;
    return r == 0;
}

// ---- name lists and command lines ----

int VK_CountNames(const char *list)
{
    int n = 1;
    if (list != nullptr)
        for (; *list != '\0'; ++list) n += *list == ',';
    return n;
}

char **VK_Names2StrVec(const char *list, int *count)
{
    if (list == nullptr) list = "";
    int n = VK_CountNames(list);
    // The zeroed extra slot is the terminator. It also keeps a half-filled array valid, so the
    // failure path below can hand it to VK_FreeStrVec.
    char **vec = (char **)calloc((size_t)n + 1, sizeof(char *));
    if (vec == nullptr) {
        if (count != nullptr) *count = 0;
        return nullptr;
    }
    const char *p = list;
    for (int i = 0; i < n; ++i) {
        while (isBlank(*p)) ++p;
        const char *name = p;
        while (*p != '\0' && *p != ',' && !isBlank(*p)) ++p;
        size_t len = (size_t)(p - name);
        // Only the copy is cut; p has already passed the whole name, so the remainder does not
        // turn up as another entry. An empty place, as in "a,,b", gives "".
        vec[i] = dupRange(name, len > MaxNameLen ? MaxNameLen : len);
        if (vec[i] == nullptr) {
            VK_FreeStrVec(vec);
            if (count != nullptr) *count = 0;
            return nullptr;
        }
        while (isBlank(*p)) ++p;
        if (*p == ',') ++p;
    }
    if (count != nullptr) *count = n;
    return vec;
}

void VK_FreeStrVec(char **vec)
{
    if (vec == nullptr) return;
    for (char **p = vec; *p != nullptr; ++p) free(*p);
    free(vec);
}

char **VK_SplitCmdLine(const char *line, const char *first, int *count)
{
    int n = 0, cap = CmdLineInitial;
    char **vec = (char **)calloc((size_t)cap, sizeof(char *));
    bool ok = vec != nullptr;
    // Stores a copy; keeps one slot free for the terminator.
    auto add = [&](const char *s, size_t len) {
        if (!ok) return;
        // With 16 slots, 15 entries fit; the sixteenth doubles the array to 32. realloc does not
        // clear the new slots, hence the explicit terminator after each stored entry.
        if (n + 1 >= cap) {
            char **p = (char **)realloc(vec, (size_t)cap * 2 * sizeof(char *));
            if (p == nullptr) {
                ok = false;
                return;
            }
            vec = p;
            cap *= 2;
        }
        vec[n] = dupRange(s, len);
        if (vec[n] == nullptr) {
            ok = false;
            return;
        }
        vec[++n] = nullptr;
    };
    if (first != nullptr) add(first, strlen(first));
    const char *p = line != nullptr ? line : "";
    for (;;) {
        while (isBlank(*p)) ++p;
        if (*p == '\0') break;
        // Quotes group only at the start of an argument: a"b c" gives a"b and c". An empty pair
        // gives an empty entry, and a missing closing quote takes the rest of the line.
        if (*p == '"' || *p == '\'') {
            char quote = *p++;
            const char *s = p;
            while (*p != '\0' && *p != quote) ++p;
            add(s, (size_t)(p - s));
            if (*p == quote) ++p;
        } else {
            const char *s = p;
            while (*p != '\0' && !isBlank(*p)) ++p;
            add(s, (size_t)(p - s));
        }
    }
    // After a failure add ignores further calls, so scanning runs on harmlessly and this is the
    // one place that releases the partial array.
    if (!ok) {
        VK_FreeStrVec(vec);
        if (count != nullptr) *count = 0;
        return nullptr;
    }
    if (count != nullptr) *count = n;
    return vec;
}

// ---- network ----

char *VK_IP2Dotted(char *buf, uint32_t ip)
{
    if (buf == nullptr) {
        // Four three-digit numbers and three dots make 15 characters, plus the terminator.
        buf = (char *)malloc(16);
        if (buf == nullptr) return nullptr;
    }
    snprintf(buf, 16, "%u.%u.%u.%u", (unsigned)(ip >> 24) & 0xFF, (unsigned)(ip >> 16) & 0xFF,
             (unsigned)(ip >> 8) & 0xFF, (unsigned)ip & 0xFF);
    return buf;
}

// ---- development helpers ----

void DevelUtils_Cleanup() {}
