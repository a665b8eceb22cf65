// A stand-in for the outside TameTire library, for the tests only: it exports the "tametire_"
// entry points the adapter calls and computes a linear tire from the contact point's motion in
// the tire interface record (forces proportional to slip and slip angle up to the friction
// limit, a pneumatic trail), with a core temperature that rises with the slip power and wear
// that grows with it. VTX_STANDIN_FAIL = "create" makes tametire_init refuse, "nan" gives forces
// that are no number, "use" makes tametire_use fail. Built with STANDIN_OMIT_USE it lacks
// "tametire_use".
#include "vehicle/tire/Tire.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define API extern "C" __attribute__((visibility("default")))

namespace {

// The force law's figures (unused in the build without tametire_use).
[[maybe_unused]] const double Cx = 60000, Cy = 50000, Trail = 0.03, Stiff = 180000, R0 = 0.31;
[[maybe_unused]] const double HeatPerJ = 1e-5, WearPerJ = 1e-7;

struct tState {
    bool used = false;
    double core = 20, surf = 20, air = 20, press = 0, wear = 0;
};
tState Tires[16];

bool fail(const char *what)
{
    const char *v = getenv("VTX_STANDIN_FAIL");
    return v != nullptr && strcmp(v, what) == 0;
}

} // namespace

API int tametire_init(const char *path, int side)
{
    if (fail("create") || path == nullptr || (side != 0 && side != 1)) return -3;
    for (int h = 0; h < 16; h++)
        if (!Tires[h].used) {
            Tires[h] = tState{};
            Tires[h].used = true;
            return h;
        }
    return -1;
}
API int tametire_reinit(int h, double air, double coreAvg, double surf, double, double press)
{
    Tires[h].air = air, Tires[h].core = coreAvg, Tires[h].surf = surf, Tires[h].press = press;
    return 0;
}
#ifndef STANDIN_OMIT_USE
API int tametire_use(int h, double dt, void *rec, double rotv, double, double fz, double,
                     double mu, double, double ambient, double, double, double *out)
{
    if (fail("use")) return -7;
    const auto *f = static_cast<const tTireIF *>(rec);
    tState &s = Tires[h];
    const double vx = f->P_v0_W[0], vy = f->P_v0_W[1], v = std::fmax(std::fabs(vx), 1.0);
    const double re = R0 - fz / Stiff / 3, vb = rotv * re;
    const double kappa = (vb - vx) / v, alpha = std::atan2(vy, v), lim = mu * fz;
    const double fx = std::fmax(-lim, std::fmin(lim, Cx * kappa));
    const double fy = std::fmax(-lim, std::fmin(lim, -Cy * alpha));
    const double power = std::fabs(fx * (vb - vx)) + std::fabs(fy * vy); // sliding power [W]
    s.core += dt * (power * HeatPerJ - 0.01 * (s.core - ambient));
    s.surf = s.core;
    s.wear += dt * power * WearPerJ;
    for (int i = 0; i < 18; i++) out[i] = 0;
    out[0] = fail("nan") ? NAN : fx;
    out[1] = fy;
    out[4] = -Trail * fy;
    out[5] = out[6] = s.core;
    out[7] = s.surf;
    out[8] = s.press / 1e5;
    out[10] = re;
    out[11] = alpha;
    out[12] = kappa;
    out[13] = Stiff;
    out[14] = R0;
    out[15] = s.air;
    out[16] = s.wear;
    return 0;
}
#endif
API int tametire_end(int h)
{
    Tires[h].used = false;
    return 0;
}
API int tametire_version(char *buf)
{
    // A text longer than the 16 bytes the caller has: cut here as the library would.
    static const char Text[] = "stand-in 1.0 with a long text";
    memcpy(buf, Text, 15);
    buf[15] = '\0';
    return 0;
}
API double tametire_get_tirefile_version(const char *) { return 2.0; }
API const char *tametire_errstr() { return "stand-in refused the tire"; }
