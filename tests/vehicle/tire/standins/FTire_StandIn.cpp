// A stand-in for the FTire library, for the tests only: it exports the "cti" entry points the
// adapter calls through its loader layer and computes a linear tire (radial spring c1 d + c2 d^2
// on the road the callback gives, forces proportional to slip and slip angle up to the friction
// limit) with FTire's TYDEX signals. VTX_STANDIN_FAIL = "create" makes the data file fail,
// "nan" gives forces that are no number; VTX_STANDIN_FTIRE_VERSION sets its version text. Built
// with STANDIN_OMIT_COMPUTE it lacks "ctiComputeForces".
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define API extern "C" __attribute__((visibility("default")))

namespace {

typedef void (*tMsgFunc)(int level, const char *text);
typedef void (*tRoadFunc)(int i, double t, double x, double y, double *height, double *o1,
                          double *o2, double *o3, double *friction, int *err);
const double R0 = 0.32, Rdyn = 0.31, C1 = 200000, C2 = 1e6, FreeMass = 10;
// Only the computing variant reads these.
[[maybe_unused]] const double Cx = 60000, Cy = 50000, Trail = 0.03;
tMsgFunc Msg = nullptr;
struct tTire {
    bool used = false;
    tRoadFunc road = nullptr;
    double s[100] = {0};
    double pressure = 2.2;
};
tTire Tires[264];

bool fail(const char *what)
{
    const char *v = getenv("VTX_STANDIN_FAIL");
    return v != nullptr && strcmp(v, what) == 0;
}

} // namespace

API void ctiGetInstallationInfo(int which, char *buf, int size)
{
    const char *v = getenv("VTX_STANDIN_FTIRE_VERSION");
    snprintf(buf, size, "%s", which == 0 ? (v != nullptr ? v : "2024-3") : "r1");
}
API void ctiInit(void *rec)
{
    memcpy(&Msg, rec, sizeof Msg);
}
API void ctiSetMultiThreadedCallFlag() {}
API void ctiLoadTireData(int i, int *err, const char *path)
{
    FILE *f = fopen(path, "r");
    if (f != nullptr) fclose(f);
    *err = fail("create") || f == nullptr ? 3 : 0;
    if (*err == 0) Tires[i] = tTire{}, Tires[i].used = true;
    if (Msg != nullptr) Msg(0, *err == 0 ? "stand-in tire loaded" : "stand-in could not load the tire");
}
API void ctiSetURM(int i, int *err, tRoadFunc f, const char *)
{
    Tires[i].road = f;
    *err = 0;
}
API void ctiVerbose(int, int) {}
API void ctiAnimate(int, int) {}
API void ctiWriteAdditionalOutput(int, int) {}
API void ctiSetRunTimeMode(int) {}
API void ctiGetTireKeyData(int, double *d, int *err)
{
    const double k[11] = {R0, Rdyn, 0.30, 8, 0.4, 0.8, FreeMass, 0.1, 0.2, C1, C2};
    memcpy(d, k, sizeof k);
    *err = 0;
}
API void ctiGetTireDimensionData(int, int item, double *v)
{
    *v = item == 1 ? 205 : item == 2 ? 55 : 0;
}
API void ctiGetRimProperties(int, double *r, double *inertia, int *err)
{
    *r = 0.2, *inertia = 0.5, *err = 0;
}
API void ctiSetInitialTemperature(int, double) {}
API void ctiSetRoadTemperature(int, double) {}
API void ctiSetAmbientTemperature(int, double) {}
API void ctiSetInflationPressure(int i, double p) { Tires[i].pressure = p; }
API void ctiFindOutputSignalNumber(int, int *n, const char *name)
{
    size_t l = strlen(name); // trailing blanks do not count
    while (l > 0 && name[l - 1] == ' ') l--;
    *n = l == 9 && strncmp(name, "Belt temp", 9) == 0 ? 5 : 0;
}
#ifndef STANDIN_OMIT_COMPUTE
API void ctiComputeForces(int i, double t, const double *pos, const double *R, const double *vel,
                          const double *om, int, double *F, double *M, int *err)
{
    tTire &tt = Tires[i];
    double h = 0, o1, o2, o3, mu = 1;
    *err = 0;
    if (tt.road != nullptr) tt.road(i, t, pos[0], pos[1], &h, &o1, &o2, &o3, &mu, err);
    const double y[3] = {R[3], R[4], R[5]};
    double xw[3] = {y[1], -y[0], 0};
    const double l = std::hypot(xw[0], xw[1]);
    xw[0] /= l, xw[1] /= l;
    const double yw[3] = {-xw[1], xw[0], 0};
    const double rl = pos[2] - h, d = R0 - rl;
    const double fz = d > 0 ? C1 * d + C2 * d * d : 0;
    const double vx = vel[0] * xw[0] + vel[1] * xw[1], vy = vel[0] * yw[0] + vel[1] * yw[1];
    const double spin = om[0] * y[0] + om[1] * y[1] + om[2] * y[2], vb = spin * Rdyn;
    const double v = std::fmax(std::fabs(vx), 1.0), kappa = (vb - vx) / v, alpha = std::atan2(vy, v);
    const double lim = mu * fz;
    const double fx = std::fmax(-lim, std::fmin(lim, Cx * kappa)), fy = std::fmax(-lim, std::fmin(lim, -Cy * alpha));
    const double F0[3] = {fx * xw[0] + fy * yw[0], fx * xw[1] + fy * yw[1], fz};
    const double r[3] = {0, 0, -rl};
    F[0] = fail("nan") ? NAN : F0[0];
    F[1] = F0[1], F[2] = F0[2];
    M[0] = r[1] * F0[2] - r[2] * F0[1];
    M[1] = r[2] * F0[0] - r[0] * F0[2];
    M[2] = r[0] * F0[1] - r[1] * F0[0] - Trail * fy;
    double *s = tt.s;
    s[0] = fx, s[1] = fy, s[2] = fz, s[3] = 0, s[4] = 0, s[5] = -Trail * fy;
    s[6] = alpha, s[7] = kappa, s[8] = 0;
    s[25] = pos[0], s[26] = pos[1], s[27] = h;
    for (int k = 0; k < 3; k++) s[28 + k] = xw[k], s[31 + k] = yw[k], s[34 + k] = k == 2;
    s[43] = d, s[45] = vx - vb, s[46] = vy, s[77] = mu, s[89] = Rdyn;
}
#endif
API void ctiGetTydexSignals(int i, int n, double *s)
{
    memcpy(s, Tires[i].s, sizeof(double) * (n < 100 ? n : 100));
}
API void ctiGetOutputSignalNumber(int, double *v, int n)
{
    *v = n == 5 ? 301.5 : 1e60;
}
API void ctiCloseTire(int i) { Tires[i].used = false; }
API void ctiClose() { Msg = nullptr; }
