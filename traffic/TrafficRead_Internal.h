// What the readers of a traffic object's test-run keys share (Traffic_Param.cpp, Traffic_Man.cpp,
// the driver's and the smart generator's readers): a key composed on the stack, a formatted key
// or message, the initialization error logged when verbose, a template key under its bare name
// that the same key under the test run's prefix overrides (the counts of numbered entries are
// read through core/rt/InfoUtils.h: iGetCount, iGetCountAll).
// Nothing outside the traffic library includes it.
#pragma once

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

// A key or name composed on the stack: a generated object is read through some hundred keys, and
// a text in a string of its own took an allocation each. Texts beyond the buffer go to the heap
// whole, so that a key is never cut.
class tTrfText {
  public:
    tTrfText() { buf_[0] = '\0'; }
    tTrfText(const char *a, const char *b) { assign(a, b); }
    const char *c_str() const { return long_.empty() ? buf_ : long_.c_str(); }
    // This text with b appended.
    tTrfText operator+(const char *b) const { return tTrfText(c_str(), b); }
    operator std::string() const { return c_str(); }
    char *buf() { return buf_; } // for formatting into (size Size)
    enum { Size = 256 };

  private:
    void assign(const char *a, const char *b)
    {
        const size_t na = std::strlen(a), nb = std::strlen(b);
        if (na + nb < sizeof buf_) {
            std::memcpy(buf_, a, na);
            std::memcpy(buf_ + na, b, nb);
            buf_[na + nb] = '\0';
            return;
        }
        buf_[0] = '\0';
        long_.assign(a).append(b);
    }
    char buf_[Size];
    std::string long_;
};

// At most 255 characters, as the traffic's messages and keys have always been formatted.
inline tTrfText traffic_Fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
inline tTrfText traffic_Fmt(const char *f, ...)
{
    tTrfText t;
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(t.buf(), tTrfText::Size, f, ap);
    va_end(ap);
    return t;
}

// Logs an initialization error when verbose and returns -1.
inline int traffic_Fail(int verbose, const char *f, ...) __attribute__((format(printf, 2, 3)));
inline int traffic_Fail(int verbose, const char *f, ...)
{
    if (verbose) {
        va_list ap;
        va_start(ap, f);
        LogVariadic(LogKind_Err, EC_Init, f, ap);
        va_end(ap);
    }
    return -1;
}

inline const char *traffic_TmplStr(tInfo *inf, tInfo *tmpl, const char *prefix, const char *key,
                                   const char *def)
{
    const char *v = tmpl != nullptr ? iGetStrOpt(tmpl, key, def) : def;
    return iGetStrOpt(inf, tTrfText(prefix, key).c_str(), v);
}
// The number of key in inf (def when missing or empty); one that is no finite number is refused
// (logged with key and file, counted by the parameter library) and gives def.
double trafficNumber(tInfo *inf, const char *key, double def);
inline double traffic_TmplDbl(tInfo *inf, tInfo *tmpl, const char *prefix, const char *key,
                              double def)
{
    const tTrfText k(prefix, key);
    if (inf != nullptr && iEntryHasValue(inf, k.c_str())) return trafficNumber(inf, k.c_str(), def);
    return tmpl != nullptr ? trafficNumber(tmpl, key, def) : def;
}
inline int traffic_TmplInt(tInfo *inf, tInfo *tmpl, const char *prefix, const char *key, int def)
{
    const int v = tmpl != nullptr ? iGetIntOpt(tmpl, key, def) : def;
    return iGetIntOpt(inf, tTrfText(prefix, key).c_str(), v);
}
