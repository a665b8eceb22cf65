// What the traffic module's files share in their arithmetic: vectors of Fr0 as double[3], the
// traffic log switch of the core and the number an object's messages name it by. Header only;
// nothing here allocates.
#pragma once
#include "core/num/ObjectId.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"
#include "driver/manctrl/ManText.h"
#include "driver/startpos/StartPosition_Traffic.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace trfUtil {

using vec3::cross; // out = a x b
using vec3::dot;
using vec3::norm;
// v made unit length (a zero vector stays zero); its length before.
inline double unit(double v[3])
{
    const double n = norm(v);
    if (n > 0)
        for (int i = 0; i < 3; i++) v[i] /= n;
    return n;
}
// The core's traffic log switch: the objects' messages of the cycle are written only with it.
inline bool logOn()
{
    return simCore.LogFlags[SCLog_Traffic] != 0;
}

// The number an object's messages name it by ("Traffic object <n>"): its own number, which its
// ObjId carries for an object of the test run and for one the generator made alike. Its TrfId is
// not that number for a generated object: -1, or the visible slot it holds in the covering range.
inline int objNo(const tTrafficObj &pub)
{
    return pub.ObjId - ObjId_TrafficBase;
}
// "Traffic object <n>" of objNo, for the services that take the object's name.
struct ObjName {
    char s[32];
    explicit ObjName(const tTrafficObj &pub)
    {
        std::snprintf(s, sizeof s, "Traffic object %d", objNo(pub));
    }
};

// A plain log line from a format: the message callback that the maneuver services take.
inline int msgLog(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
inline int msgLog(const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    Log("%s", buf);
    return 0;
}

// The numbers of a value text, blanks and commas parting them, each field read as the parameter
// readers read a value: at most cap stored, all counted. A number with a tail ("0.5x") refuses
// the text (-2); a word does too when strict, and is passed over when lenient.
inline int parseNumbers(const char *s, double *out, int cap, bool strict)
{
    int n = 0;
    for (const std::string &f : ManText_Words(s, ",")) {
        double v = 0;
        const int r = iWordNumber(f.c_str(), &v);
        if (r == 0 && !strict) continue;
        if (r <= 0) return -2;
        if (n < cap) out[n] = v;
        n++;
    }
    return n;
}

} // namespace trfUtil
