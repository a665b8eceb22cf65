// The double cardan joint of a steering column, read once for both column kinds that have one
// (Pfeffer, TruckSteer): its geometry from four points or given angles, turned into the
// coefficients of the lower column angle. Test-run start thread.
#include "vehicle/steer/Steering_Internal.h"

#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"

#include <cmath>
#include <string>

namespace {

// Unit vector from a to b; zero when the points coincide.
void unit(const double a[3], const double b[3], double u[3])
{
    const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int i = 0; i < 3; i++) u[i] = l > 0 ? d[i] / l : 0;
}
// Unit normal of a and b; zero when they are parallel or one is zero.
void normal(const double a[3], const double b[3], double c[3])
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
    const double l = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    for (int i = 0; i < 3; i++) c[i] = l > 0 ? c[i] / l : 0;
}
using vec3::dot;

} // namespace

void steer_DblCardan_Read(tInfo *inf, const char *prefix, tSteerDblCardan *dc)
{
    const std::string pre = prefix;
    double p[4][3] = {};
    const char *pn[4] = {"PntA", "PntB", "PntC", "PntD"};
    for (int i = 0; i < 4; i++) {
        int n = 0;
        iGetTableOpt(inf, (pre + pn[i]).c_str(), p[i], 3, 1, &n);
        if (n != 3) p[i][0] = p[i][1] = p[i][2] = 0;
    }
    double u1[3], u2[3], u3[3], n1[3], n2[3];
    unit(p[0], p[1], u1);
    unit(p[1], p[2], u2);
    unit(p[2], p[3], u3);
    normal(u1, u2, n1);
    normal(u2, u3, n2);
    auto ang = [&](const char *k, double defRad) {
        return iGetDblOpt(inf, (pre + k).c_str(), defRad * num::Rad2DegShort) * num::Deg2RadShort;
    };
    // Without points (or with two of them equal) a direction is missing: the joint is taken
    // straight there rather than bent by a right angle, which would cut the column through.
    // The cosine is clamped: rounding may push a dot product of unit vectors beyond +-1.
    auto between = [](const double a[3], const double b[3]) {
        if (dot(a, a) == 0 || dot(b, b) == 0) return 0.0;
        const double c = dot(a, b);
        return std::acos(c < -1 ? -1 : c > 1 ? 1 : c);
    };
    const double defl1 = ang("DeflAng1", between(u1, u2));
    const double defl2 = ang("DeflAng2", between(u2, u3));
    const double plane = ang("PlaneAng", between(n1, n2));
    const double fork = ang("ForkAng", 0);
    const int nPlane = iGetIntOpt(inf, (pre + "NPlane").c_str(), 1);
    const double off = ang("UppAng_off", 0);
    double e1 = std::cos(defl1), e2 = std::cos(defl2);
    if (nPlane == 0) {
        e1 = e1 != 0 ? 1 / e1 : 0;
        e2 = e2 != 0 ? 1 / e2 : 0;
    }
    const double tf = std::tan(fork - plane);
    dc->K1 = e2 * (1 + tf * tf);
    dc->K2 = e1 * (1 + e2 * e2 * tf * tf);
    dc->K3 = tf * (e2 * e2 - 1);
    dc->UppAngOff = off;
    dc->Off = std::atan(dc->K1 * std::tan(off) / (dc->K2 + dc->K3 * std::tan(off)));
}
