// The kind and version of a file identification in the parameter reader's number grammar. Any
// thread; nothing here allocates.
#include "vehicle/records/VhclNumbers.h"

#include "core/rt/InfoUtils.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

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

int Vhcl_IdentLine(const char *line, const char *stem, char *kind, int n, int *version)
{
    // The word first: a line shorter than it ends inside the comparison.
    constexpr size_t lw = sizeof "FileIdent" - 1;
    if (line == nullptr || std::strncmp(line, "FileIdent", lw) != 0) return 0;
    const char *rest = line + lw;
    if (*rest != ' ' && *rest != '\t') return 0; // another word
    while (*rest == ' ' || *rest == '\t') ++rest;
    return Vhcl_IdentKind(rest, stem, kind, n, version);
}
