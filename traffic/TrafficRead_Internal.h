// What the readers of a traffic object's test-run keys share (Traffic_Param.cpp and
// Traffic_Man.cpp): a formatted key or message, the initialization error logged when verbose,
// and a template key under its bare name that the same key under the test run's prefix
// overrides. Nothing outside the traffic library includes it.
#pragma once

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

inline std::string traffic_Fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
inline std::string traffic_Fmt(const char *f, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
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
    return iGetStrOpt(inf, (std::string(prefix) + key).c_str(), v);
}
// The number of key in inf (def when missing or empty); one that is no finite number is refused
// (logged with key and file, counted by the parameter library) and gives def.
double trafficNumber(tInfo *inf, const char *key, double def);
inline double traffic_TmplDbl(tInfo *inf, tInfo *tmpl, const char *prefix, const char *key,
                              double def)
{
    const std::string k = std::string(prefix) + key;
    if (inf != nullptr && iEntryHasValue(inf, k.c_str())) return trafficNumber(inf, k.c_str(), def);
    return tmpl != nullptr ? trafficNumber(tmpl, key, def) : def;
}
inline int traffic_TmplInt(tInfo *inf, tInfo *tmpl, const char *prefix, const char *key, int def)
{
    const int v = tmpl != nullptr ? iGetIntOpt(tmpl, key, def) : def;
    return iGetIntOpt(inf, (std::string(prefix) + key).c_str(), v);
}
