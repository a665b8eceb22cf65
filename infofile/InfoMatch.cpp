// Shell wildcard matcher of the parameter-file library: the rules of POSIX fnmatch without flags
// on UTF-8 text, except that character classes inside brackets ([:digit:] ...) match nothing.
#include "infofile/Info_Internal.h"

// Decodes one character of NUL-terminated text; a byte that starts no valid sequence is a
// character of its own, with a code that no valid code point has.
static int nextChar(const char *s, unsigned *c, bool *valid)
{
    int n = infoU8Decode(c, s, 4);
    *valid = n > 0;
    if (n > 0) return n;
    *c = 0x200000u + (unsigned char)*s;
    return 1;
}

// One member of a bracket expression at q (an escaped character or a plain one).
static int member(const char *q, unsigned *c)
{
    int esc = (q[0] == '\\' && q[1] != '\0') ? 1 : 0;
    bool valid;
    return esc + nextChar(q + esc, c, &valid);
}

// Bracket expression at p ('['). Returns the position behind its ']' and whether c is a member,
// or NULL when no closing bracket follows (the '[' is then an ordinary character).
static const char *bracket(const char *p, unsigned c, bool *match)
{
    const char *q = p + 1;
    bool neg = false;
    if (*q == '!' || *q == '^') neg = true, ++q;
    bool found = false;
    for (bool first = true;; first = false) {
        if (*q == '\0') return nullptr;
        if (*q == ']' && !first) {
            *match = found != neg;
            return q + 1;
        }
        if (q[0] == '[' && (q[1] == ':' || q[1] == '=' || q[1] == '.')) {
            const char *e = q + 2;
            while (*e != '\0' && !(e[0] == q[1] && e[1] == ']')) ++e;
            if (*e != '\0') { // a class, equivalence class or collating element: matches nothing
                q = e + 2;
                continue;
            }
        }
        unsigned lo, hi;
        q += member(q, &lo);
        hi = lo;
        if (q[0] == '-' && q[1] != ']' && q[1] != '\0') q += 1 + member(q + 1, &hi);
        if (lo <= c && c <= hi) found = true;
    }
}

int infoFnMatch(const char *pattern, const char *string)
{
    for (const char *p = pattern; *p != '\0';) { // an invalid pattern matches nothing
        unsigned c;
        int n = infoU8Decode(&c, p, 4);
        if (n <= 0) return 1;
        p += n;
    }

    const char *p = pattern, *s = string;
    const char *starP = nullptr, *starS = nullptr;
    for (;;) {
        if (*p == '*') {
            while (*p == '*') ++p;
            starP = p, starS = s;
            continue;
        }
        if (*s == '\0' && *p == '\0') return 0;

        bool ok = false;
        const char *pNext = p;
        unsigned sc = 0;
        bool valid;
        int sn = *s != '\0' ? nextChar(s, &sc, &valid) : 0;
        if (*s != '\0' && *p != '\0') {
            if (*p == '?') {
                ok = true, pNext = p + 1;
            } else if (*p == '[' && (pNext = bracket(p, sc, &ok)) != nullptr) {
            } else {
                unsigned pc;
                pNext = p + member(p, &pc);
                ok = pc == sc;
            }
        }
        if (ok) {
            p = pNext, s += sn;
            continue;
        }
        // mismatch: let the last star take one more character
        if (starP == nullptr || *starS == '\0') return 1;
        unsigned c;
        starS += nextChar(starS, &c, &valid);
        p = starP, s = starS;
    }
}

int InfoStrMatch(const char *pattern, const char *string)
{
    return infoFnMatch(pattern, string) == 0;
}
