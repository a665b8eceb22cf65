// The numbers of a value text that holds several, word by word with the parameter reader's
// number grammar. Any thread; nothing here allocates.
#include "vehicle/records/VhclNumbers.h"

#include "core/rt/InfoUtils.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

int Vhcl_TextNumbers(const char *text, double *v, int max)
{
    if (text == nullptr) return 0;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    int n = 0;
    for (const char *s = text;;) {
        while (blank(*s)) ++s;
        if (*s == '\0') break;
        if (*s == '#') {
            if (s[1] != '<' || (s = std::strchr(s + 2, '>')) == nullptr) break;
            ++s;
            continue;
        }
        const char *e = s;
        while (*e != '\0' && *e != '#' && !blank(*e)) ++e;
        char word[128];
        const size_t len = static_cast<size_t>(e - s);
        if (len >= sizeof word) return -1; // no number is that long
        std::memcpy(word, s, len);
        word[len] = '\0';
        double x = 0;
        if (iTextNumber(word, &x) != 1) return -1;
        if (n < max) v[n] = x;
        ++n;
        s = e;
    }
    return n;
}

int Vhcl_IdentKind(const char *ident, const char *stem, char *kind, int n, int *version)
{
    if (ident == nullptr || n < 1) return 0;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const size_t ls = std::strlen(stem);
    if (std::strncmp(ident, stem, ls) != 0) return 0;
    const char *s = ident + ls, *e = s;
    while (*e != '\0' && !blank(*e)) ++e;
    if (e == s) return 0;
    const int len = static_cast<int>(std::min<std::ptrdiff_t>(e - s, n - 1));
    std::memcpy(kind, s, static_cast<size_t>(len));
    kind[len] = '\0';
    while (blank(*e)) ++e;
    if (*e == '\0') return 1;
    const char *w = e;
    while (*e != '\0' && !blank(*e)) ++e;
    char word[64];
    const size_t lw = static_cast<size_t>(e - w);
    long v = 0;
    if (lw >= sizeof word) return -1;
    std::memcpy(word, w, lw);
    word[lw] = '\0';
    if (iTextWhole(word, INT_MIN, INT_MAX, &v) != 1) return -1;
    *version = static_cast<int>(v);
    return 2;
}
