// UTF-8 helpers of the tire library (copy of the system layer's, prefix TIRE_U8_): strict
// UTF-8/UTF-16 conversion, character-safe cutting, the local code page (UTF-8 here, cached
// once) and the locale set-up. Any thread; to_local/from_local allocate, the others do not.
#include "vehicle/tire/lib/TireLib_U8.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Cached code-page state of this copy: -1 unknown.
std::atomic<int> CodePageIsUTF8{-1};

// Decodes one character at s into *cp and returns its length in bytes, 1 to 4, or -1. The lead
// byte fixes the length, and six bits per following byte are shifted in: E2 82 AC gives 2, then
// 0x82, then 0x20AC.
int decodeU8(const unsigned char *s, char32_t *cp)
{
    unsigned c = s[0];
    int n;
    char32_t v, min;
    if (c < 0x80) {
        *cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        n = 2, v = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, v = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, v = c & 0x07, min = 0x10000;
    } else {
        // A continuation byte in lead position, or 0xF8 and above, cannot start a character.
        return -1;
    }
    for (int i = 1; i < n; ++i) {
        // The terminating 0 is no continuation byte either, so a character cut off at the end of
        // the text fails here before anything behind the terminator is read.
        if ((s[i] & 0xC0) != 0x80) return -1;
        v = (v << 6) | (s[i] & 0x3F);
    }
    // Refuses overlong forms (C0 80 would give 0, below min 0x80), values above the Unicode range
    // and surrogates, so each character has exactly one accepted encoding.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return -1;
    *cp = v;
    return n;
}

// UTF-8 => UTF-16 with terminator: units needed, -1 invalid, -2 out too small.
int u8ToU16(const char *text, char16_t *out, int cap)
{
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    long n = 0;
    for (;;) {
        char32_t cp;
        const int len = decodeU8(s, &cp);
        if (len < 0) return -1;
        const int units = cp >= 0x10000 ? 2 : 1;
        if (n + units > INT_MAX) return -1;
        if (out) {
            // Both units of a pair are tested together, so a pair is never half written; on -2 the
            // units already written stay in out without a terminator.
            if (n + units > cap) return -2;
            if (units == 2) {
                // Example: 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give 0xD83D and
                // lower ten bits 0x200 give 0xDE00.
                out[n] = char16_t(0xD800 + ((cp - 0x10000) >> 10));
                out[n + 1] = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                out[n] = char16_t(cp);
            }
        }
        n += units;
        // The terminator is counted before the return: "abc" gives 4 and empty text 1. Success is
        // therefore never 0, which leaves 0 free as the public functions' failure value.
        if (cp == 0) return int(n);
        s += len;
    }
}

// Counterpart of u8ToU16 with the same results: bytes needed with terminator, -1 for an unpaired
// surrogate, -2 when out is too small. A null out only counts.
int u16ToU8(const char16_t *wide, char *out, int cap)
{
    long n = 0;
    for (;; ++wide) {
        char32_t cp = *wide;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate at the very end sees the terminator here and is refused, so the
            // loop never steps over the end.
            if (wide[1] < 0xDC00 || wide[1] > 0xDFFF) return -1;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[1] - 0xDC00);
            ++wide;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return -1;
        }
        unsigned char b[4];
        int len;
        if (cp < 0x80) {
            b[0] = (unsigned char)cp, len = 1;
        } else if (cp < 0x800) {
            b[0] = (unsigned char)(0xC0 | (cp >> 6)), len = 2;
        } else if (cp < 0x10000) {
            b[0] = (unsigned char)(0xE0 | (cp >> 12)), len = 3;
        } else {
            b[0] = (unsigned char)(0xF0 | (cp >> 18)), len = 4;
        }
        // Fills from the last byte backwards and uses up cp, so the lead byte has to be taken
        // before and the end test below looks at *wide instead.
        for (int i = len - 1; i > 0; --i, cp >>= 6) b[i] = (unsigned char)(0x80 | (cp & 0x3F));
        if (n + len > INT_MAX) return -1;
        if (out) {
            if (n + len > cap) return -2;
            memcpy(out + n, b, len);
        }
        n += len;
        if (*wide == 0) return int(n);
    }
}

// Hands result to the caller complete or not at all: too little room gives NULL, never a shortened
// text. A block allocated here belongs to the caller, who frees it.
char *placeResult(const std::string &result, char *dst, int size)
{
    const auto needed = result.size() + 1;
    if (needed > INT_MAX) return nullptr;
    if (dst) {
        if (size < int(needed)) return nullptr;
    } else {
        if (size > 0 && size < int(needed)) return nullptr;
        // A positive size is allocated in full even when the text is shorter, so the caller can
        // count on that many bytes.
        dst = static_cast<char *>(malloc(size > 0 ? size_t(size) : needed));
        if (!dst) return nullptr;
    }
    memcpy(dst, result.c_str(), needed);
    return dst;
}

char *convertLocal(const char *text, char *dst, int size, int force)
{
    if (!text) return nullptr;
    // Without force the bytes pass unchecked, so invalid UTF-8 comes through unchanged.
    if (!force && TIRE_U8_ProcessIsUTF8()) return placeResult(text, dst, size);
    const int units = u8ToU16(text, nullptr, 0);
    if (units <= 0) return nullptr;
    std::vector<char16_t> wide(units);
    u8ToU16(text, wide.data(), units);
    const int bytes = u16ToU8(wide.data(), nullptr, 0);
    if (bytes <= 0) return nullptr;
    // The terminator counted in bytes falls on the string's own, hence one character less here.
    std::string back(bytes - 1, '\0');
    u16ToU8(wide.data(), back.data(), bytes);
    return placeResult(back, dst, size);
}

// Tries both categories even when the first fails. LC_NUMERIC is left alone, so the decimal sign
// of printf and strtod does not change.
bool setCategories(const std::string &name, bool debug)
{
    bool ok = true;
    if (!setlocale(LC_CTYPE, name.c_str())) {
        ok = false;
        if (debug) printf("qor-u8: setlocale(LC_CTYPE, \"%s\") failed\n", name.c_str());
    }
    if (!setlocale(LC_COLLATE, name.c_str())) {
        ok = false;
        if (debug) printf("qor-u8: setlocale(LC_COLLATE, \"%s\") failed\n", name.c_str());
    }
    return ok;
}

void report()
{
    const char *ctype = setlocale(LC_CTYPE, nullptr);
    const char *collate = setlocale(LC_COLLATE, nullptr);
    const char *numeric = setlocale(LC_NUMERIC, nullptr);
    printf("qor-u8: LC_CTYPE = \"%s\"\n", ctype ? ctype : "<NULL>");
    printf("qor-u8: LC_COLLATE = \"%s\"\n", collate ? collate : "<NULL>");
    printf("qor-u8: LC_NUMERIC = \"%s\"  (-> Pi=%g)\n", numeric ? numeric : "<NULL>", 3.14159);
    static const char twoBytes[] = "\xc3\xa4";
    // Resets the shift state of mblen; the call after it gives 2 when LC_CTYPE really takes UTF-8.
    mblen(nullptr, 0);
    printf("qor-u8: mblen()=%d\n", mblen(twoBytes, sizeof twoBytes - 1));
}

bool isSetOtherThanC(int category)
{
    const char *cur = setlocale(category, nullptr);
    return cur && strcmp(cur, "C") != 0;
}

} // namespace

int TIRE_U8_ProcessIsUTF8()
{
    // Relaxed order is enough: no other data hangs on the value, and threads that meet here first
    // all store the same 1.
    int v = CodePageIsUTF8.load(std::memory_order_relaxed);
    if (v < 0) {
        // The file-name code page of this platform is UTF-8 whatever the locale says.
        v = 1;
        CodePageIsUTF8.store(v, std::memory_order_relaxed);
    }
    return v;
}

FILE *TIRE_U8_fopen(const char *name, const char *mode)
{
    if (!name || !mode) return errno = EINVAL, nullptr;
    // The conversion to UTF-16 refuses invalid names as the wide-character open would.
    if (TIRE_U8_MultiByteToWideChar_Size(name) == 0 || TIRE_U8_MultiByteToWideChar_Size(mode) == 0)
        return errno = EINVAL, nullptr;
    return fopen(name, mode);
}

int TIRE_U8_MultiByteToWideChar_Size(const char *text)
{
    if (!text) return 0;
    const int n = u8ToU16(text, nullptr, 0);
    return n > 0 ? n : 0;
}

// An out too small and invalid text both give 0; the _Size function tells the units to provide.
int TIRE_U8_MultiByteToWideChar(const char *text, char16_t *out, int size)
{
    if (!text || !out || size <= 0) return 0;
    const int n = u8ToU16(text, out, size);
    return n > 0 ? n : 0;
}

int TIRE_U8_WideCharToMultiByte_Size(const char16_t *wide)
{
    if (!wide) return 0;
    const int n = u16ToU8(wide, nullptr, 0);
    return n > 0 ? n : 0;
}

int TIRE_U8_WideCharToMultiByte(const char16_t *wide, char *out, int size)
{
    if (!wide || !out || size <= 0) return 0;
    const int n = u16ToU8(wide, out, size);
    return n > 0 ? n : 0;
}

int TIRE_U8_fix_maxlen(const char *text, int len, int pos)
{
    if (len < 0) len = text ? int(strnlen(text, INT_MAX)) : 0;
    if (pos <= 0) return 0;
    // The whole text fits; s[len] is not looked at.
    if (pos >= len) return len;
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    if ((s[pos] & 0xC0) != 0x80) return pos;
    // A character has at most four bytes, so its lead byte lies at most three before pos.
    for (int back = 1; back <= 3 && pos - back >= 0; ++back) {
        const unsigned c = s[pos - back];
        if ((c & 0xC0) == 0x80) continue;
        const int charLen =
            (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        // Example: "a" followed by E2 82 AC with pos 3 finds E2 two bytes back; its length 3
        // reaches beyond the cut, so the result is 1. Stray continuation bytes leave pos as it is.
        return charLen > back ? pos - back : pos;
    }
    return pos;
}

char *TIRE_U8_maxcpy(char *dst, const char *text, int size)
{
    if (!text) return nullptr;
    int n = 0;
    if (size > 1) {
        // Looks at up to size bytes, one more than can be copied, so that fix_maxlen sees whether
        // a character runs across the cut.
        const int len = int(strnlen(text, size_t(size)));
        n = TIRE_U8_fix_maxlen(text, len, std::min(len, size - 1));
    }
    if (!dst) {
        dst = static_cast<char *>(malloc(size_t(n) + 1));
        if (!dst) return nullptr;
    } else if (size <= 0) {
        return dst;
    }
    // memmove allows dst and text to overlap, as when a text is shortened in place.
    memmove(dst, text, size_t(n));
    dst[n] = '\0';
    return dst;
}

char *TIRE_U8_to_local(const char *text, char *dst, int size, int force)
{
    return convertLocal(text, dst, size, force);
}

char *TIRE_U8_from_local(const char *text, char *dst, int size, int force)
{
    return convertLocal(text, dst, size, force);
}

int TIRE_U8_initlocale()
{
    const char *env = getenv("VK_LOCALE");
    const char *name = ".utf8";
    bool debug = false;
    if (env) {
        if (strcmp(env, "-skip") == 0) return 0;
        if (env[0] == '-') {
            debug = strncmp(env, "-debug", 6) == 0;
            const char *semi = strchr(env, ';');
            // "-debug;C.utf8" reports and sets C.utf8; with nothing after the semicolon the
            // default name stays.
            if (semi && semi[1] != '\0') name = semi + 1;
        } else {
            name = env;
        }
    }
    // A program starts in the "C" locale, so any other name means that the locale was already
    // chosen; it is kept, and debug only adds the report.
    if (isSetOtherThanC(LC_CTYPE) || isSetOtherThanC(LC_COLLATE)) {
        if (!debug) return 0;
        printf("qor-u8: locale environment already initialized\n");
    } else {
        // glibc knows no ".utf8": its nearest is the C locale with that code set.
        const std::string locale = name[0] == '.' ? std::string("C") + name : std::string(name);
        bool ok = setCategories(locale, debug);
        // Elsewhere a failed setting still returns 0 and is printed only with debug.
        if (!ok && (getenv("TEAMCITY") || getenv("TEAMCITY_VERSION"))) {
            if (!getenv("LOCPATH")) {
                // glibc searches LOCPATH for locale data, so the second attempt can find a locale
                // the first missed. A value already set is respected.
                setenv("LOCPATH", "/usr/lib/locale", 1);
                ok = setCategories(locale, debug);
            }
            if (!ok) {
                printf("qor-u8: unable to properly initialize locale environment\n");
                report();
                fflush(stdout);
                return -1;
            }
        }
    }
    if (debug) {
        report();
        fflush(stdout);
    }
    return 0;
}
