// The kind and version of a file identification in the parameter reader's number grammar (any
// thread; nothing allocates), and the words of a value a reader splits itself (start-up).
#include "vehicle/records/VhclNumbers.h"

#include "core/rt/InfoUtils.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <sstream>

// Returns 0 if the stem or kind is absent, 1 for a kind alone, 2 for kind and version, and -1 if
// the second word is no valid int. With stem "Ab-", the text "Ab-Car 7" gives "Car", 7 and 2. The
// version is written only for 2, the kind for -1 too; words after the second are ignored.
int Vhcl_IdentKind(const char *ident, const char *stem, char *kind, int n, int *version)
{
    if (ident == nullptr || n < 1) return 0;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const size_t ls = std::strlen(stem);
    if (std::strncmp(ident, stem, ls) != 0) return 0;
    const char *s = ident + ls, *e = s;
    while (*e != '\0' && !blank(*e)) ++e;
    if (e == s) return 0;
    // A kind too long for the buffer is cut, not refused: n = 4 keeps three characters and the
    // terminator.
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
    // The copy needs room for its terminator, so 63 characters is the longest version word
    // accepted.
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

std::vector<std::string> Vhcl_Words(const char *text)
{
    std::vector<std::string> words;
    std::istringstream in(text != nullptr ? text : "");
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// n is the number of words the reader uses; the rest go into one warning, joined by single blanks.
void Vhcl_ExtraWordsWarn(tInfo *inf, const char *key, const std::vector<std::string> &words,
                         size_t n)
{
    if (words.size() <= n) return;
    std::string extra;
    for (size_t i = n; i < words.size(); i++) extra += (i > n ? " " : "") + words[i];
    iExtraWordsWarn(inf, key, extra.c_str());
}

// A negative max sets no limit; 0 warns about every word and returns none.
std::vector<std::string> Vhcl_ValueWords(tInfo *inf, const char *key, int max)
{
    std::vector<std::string> words = Vhcl_Words(iValueTextOpt(inf, key));
    if (max >= 0 && words.size() > static_cast<size_t>(max)) {
        // Must come before the resize, which drops the words the warning quotes.
        Vhcl_ExtraWordsWarn(inf, key, words, static_cast<size_t>(max));
        words.resize(static_cast<size_t>(max));
    }
    return words;
}
