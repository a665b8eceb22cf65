// How air moves between the toolbox's volumes: the orifice flow law (sonic conductance and
// critical pressure ratio) of every valve and of the short pipe, and the long pipe, whose gas is
// integrated on four segments by a flux-vector-splitting finite-volume scheme with wall friction.
// Thread of the owning model; the pipe steps allocate nothing.
#include "vehicle/pneu/Pneu.h"

#include "infofile/Info.h"
#include "vehicle/pneu/Pneu_Internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr double RhoRef = 1.184;                 // reference density [kg/m^3]
constexpr double TRef = 293.15;                  // reference temperature [K]
constexpr double Expansion = 0.41 / 1.41;        // (kappa - 1) / kappa
constexpr double Kappa1 = Pneu_Kappa - 1.0;

char *dupStr(const char *s)
{
    const size_t n = std::strlen(s) + 1;
    char *d = static_cast<char *>(std::malloc(n));
    if (d != nullptr) std::memcpy(d, s, n);
    return d;
}

// A pipe record with both names and both ends at rest.
tPneuPipe *newPipe(const char *kindName, const char *name, void *data)
{
    auto *p = static_cast<tPneuPipe *>(std::calloc(1, sizeof(tPneuPipe)));
    if (p == nullptr) return nullptr;
    p->KindName = dupStr(kindName);
    p->Name = dupStr(name);
    if (p->KindName == nullptr || p->Name == nullptr) {
        std::free(p->KindName);
        std::free(p->Name);
        std::free(p);
        return nullptr;
    }
    p->End1 = p->End2 = {pneu_T0, 0.0};
    p->UpComp = p->DownComp = -1;
    p->Data = data;
    return p;
}

void deletePipe(tPneuPipe *p)
{
    std::free(p->Data);
    std::free(p->KindName);
    std::free(p->Name);
    p->Data = nullptr;
    p->KindName = p->Name = nullptr;
}

std::string pipeElement(const tPneuPipe *p)
{
    return std::string("P_") + p->Name;
}

// ---- orifice ----

// r^((kappa - 1) / kappa): near r = 1, where most of a network's flows run, by its series in
// x = r - 1, to x^7 for |x| <= 0.02 and to x^15 for |x| <= 0.15 (the next terms below 1e-15
// and 1e-14 of the value), evaluated in parallel parts; elsewhere through exp and log.
inline double expansion(double r)
{
    const double x = r - 1.0;
    constexpr double e = Expansion;
    constexpr double c1 = e, c2 = c1 * (e - 1) / 2, c3 = c2 * (e - 2) / 3, c4 = c3 * (e - 3) / 4,
                     c5 = c4 * (e - 4) / 5, c6 = c5 * (e - 5) / 6, c7 = c6 * (e - 6) / 7,
                     c8 = c7 * (e - 7) / 8, c9 = c8 * (e - 8) / 9, c10 = c9 * (e - 9) / 10,
                     c11 = c10 * (e - 10) / 11, c12 = c11 * (e - 11) / 12,
                     c13 = c12 * (e - 12) / 13, c14 = c13 * (e - 13) / 14,
                     c15 = c14 * (e - 14) / 15;
    const double x2 = x * x, x4 = x2 * x2;
    const double q0 = (1.0 + c1 * x) + (c2 + c3 * x) * x2;
    const double q1 = (c4 + c5 * x) + (c6 + c7 * x) * x2;
    if (x >= -0.02 && x <= 0.02) return q0 + q1 * x4; // the next term below 1e-15 of the value
    if (x < -0.15 || x > 0.15) return std::exp(Expansion * std::log(r));
    const double x8 = x4 * x4;
    const double q2 = (c8 + c9 * x) + (c10 + c11 * x) * x2;
    const double q3 = (c12 + c13 * x) + (c14 + c15 * x) * x2;
    return (q0 + q1 * x4) + (q2 + q3 * x4) * x8;
}

// The law with the value of the subsonic branch at r = 0.9 given (it depends on b alone).
inline void orifice(double p1, double T1, double p2, double T2, double Csonic, double b,
                    double c09, double z, tPneuPipeEnd *out)
{
    if ((p1 == p2 && T1 == T2) || z == 0.0) {
        out->mp = 0.0;
        out->T = T1;
        return;
    }
    double pu = p2, Tu = T2, pd = p1, s = -1.0;
    if (p2 < p1) {
        pu = p1;
        Tu = T1;
        pd = p2;
        s = 1.0;
    }
    // r = pd / pu and TRef / Tu from one division.
    const double inv = 1.0 / (pu * Tu);
    const double r = pd * Tu * inv;
    double psi = 1.0; // choked
    if (r >= 0.9) {
        // A straight line to no flow at r = 1 that meets the subsonic branch at r = 0.9.
        psi = 10.0 * (1.0 - r) * c09;
    } else if (r > b) {
        const double q = (r - b) / (1.0 - b);
        psi = std::sqrt(1.0 - q * q);
    }
    out->mp = z * s * Csonic * pu * RhoRef * std::sqrt(TRef * pu * inv) * psi;
    out->T = Tu * expansion(r);
}

} // namespace

double pneu_Orifice09(double b)
{
    const double q = (0.9 - b) / (1.0 - b);
    return std::sqrt(1.0 - q * q);
}

void pneu_OrificeFlux(double p1, double T1, double p2, double T2, double Csonic, double b,
                      double z, tPneuPipeEnd *out)
{
    orifice(p1, T1, p2, T2, Csonic, b, pneu_Orifice09(b), z, out);
}

void pneu_OrificeFluxValve(double p1, double T1, double p2, double T2, const tPneuValve *v,
                           tPneuPipeEnd *out)
{
    orifice(p1, T1, p2, T2, v->Csonic, v->b, v->c09, v->z, out);
}

void Pneu_CalcOrificeFlux(const double *p1, const double *T1, const double *p2, const double *T2,
                          const tPneuOrifice *o, tPneuPipeEnd *result)
{
    pneu_OrificeFlux(*p1, *T1, *p2, *T2, o->Csonic, o->b, o->z, result);
}

// ---- ShortPipe: an orifice of the pipe's conductance, no gas of its own ----

namespace {

struct tShortPipe {
    double Length; // [m]
    double d;      // bore [m]
    double Csonic; // [m^3/(s Pa)]
    double b;      // critical pressure ratio
    double z;      // always open
    double c09;    // the law's subsonic branch at r = 0.9
};

tPneuPipe *shortPipe_New(tPneuSystem *, tInfo *, const char *kindName, const char *name,
                         const char *, double)
{
    auto *sp = static_cast<tShortPipe *>(std::calloc(1, sizeof(tShortPipe)));
    if (sp == nullptr) return nullptr;
    sp->Length = pneu_PipeLine.Length;
    sp->d = pneu_PipeLine.Caliber * 0.001;
    sp->Csonic = 0.029 * sp->d * sp->d / std::sqrt(510.0 + sp->Length / std::pow(sp->d, 1.25));
    sp->b = 474.0 * sp->Csonic / (sp->d * sp->d);
    sp->z = 1.0;
    sp->c09 = pneu_Orifice09(sp->b);
    tPneuPipe *p = newPipe(kindName, name, sp);
    if (p == nullptr) {
        std::free(sp);
        return nullptr;
    }
    if (PneuDebug) {
        Pneu_LogInfo(":::     Type 'ShortPipe', Name '%s'\n", name);
        Pneu_LogInfo(":::     Length: %f, Flowrate: %g, Critical Pressure Ratio: %f\n",
                     sp->Length, sp->Csonic, sp->b);
    }
    return p;
}

int shortPipe_Calc(tPneuPipe *p, double)
{
    const auto *sp = static_cast<const tShortPipe *>(p->Data);
    const tPneuVolume *a = p->UpPort->Volume, *b = p->DownPort->Volume;
    orifice(a->p, a->T, b->p, b->T, sp->Csonic, sp->b, sp->c09, sp->z, &p->End1);
    p->End2 = p->End1;
    p->Visited = 1;
    return 0;
}

void shortPipe_DeclQuants(tPneuPipe *p, tPneuSystem *sys)
{
    if (sys->DeclQuants.Pipes == 0 || !pneu_With(sys, sys->DeclQuants.Flux)) return;
    const std::string e = pipeElement(p);
    pneu_DeclDbl(sys, e.c_str(), "mp", "kg/s", &p->End1.mp);
    pneu_DeclDbl(sys, e.c_str(), "Temperature", "K", &p->End1.T);
}

// ---- LongPipe: four segments of gas ----

constexpr int LongPipe_nSegMax = 4;

struct tState {
    double rho; // [kg/m^3]
    double m;   // momentum density rho u [kg/(m^2 s)]
    double E;   // energy density [J/m^3]
};

struct tLongPipe {
    double Length, d, dx, VSeg, A, Lambda, pInit, TInit;
    double pSeg[LongPipe_nSegMax], TSeg[LongPipe_nSegMax], uSeg[LongPipe_nSegMax];
    tState USeg[LongPipe_nSegMax];
    int32_t ImpulsSignIn, ImpulsSignOut;
    int nSeg;
};

// Split flux F+(l) + F-(r) after van Leer in Haenel's form (total enthalpy in the energy flux).
struct tPrim {
    double u, p, c, H, M, pc; // speed, pressure, sound speed, total enthalpy, Mach, p / (rho c)
};
inline tPrim prim(const tState &q)
{
    const double ir = 1.0 / q.rho;
    tPrim w;
    w.u = q.m * ir;
    w.p = Kappa1 * (q.E - 0.5 * q.m * w.u);
    w.c = std::sqrt(Pneu_Kappa * w.p * ir);
    w.H = (q.E + w.p) * ir;
    w.M = w.u / w.c;
    w.pc = w.c * (1.0 / Pneu_Kappa); // p / (rho c) = c / kappa
    return w;
}

tState flux(const tState &l, const tPrim &a, const tState &r, const tPrim &b)
{
    tState f{0.0, 0.0, 0.0};
    if (a.u > a.c) {
        f = {l.m, l.m * a.u + a.p, l.m * a.H};
    } else if (a.u >= -a.c) {
        const double g = 0.25 * l.rho * a.c * (1.0 + a.M) * (1.0 + a.M);
        f = {g, g * (a.u + (2.0 - a.M) * a.pc), g * a.H};
    }
    if (b.u < -b.c) {
        f.rho += r.m;
        f.m += r.m * b.u + b.p;
        f.E += r.m * b.H;
    } else if (b.u <= b.c) {
        const double g = -0.25 * r.rho * b.c * (b.M - 1.0) * (b.M - 1.0);
        f.rho += g;
        f.m += g * (b.u - (2.0 + b.M) * b.pc);
        f.E += g * b.H;
    }
    return f;
}

tState flux(const tState &l, const tState &r)
{
    return flux(l, prim(l), r, prim(r));
}

// One component of the reconstructed face states between segments i and i + 1 (both
// reciprocals from one division where both are needed).
inline void reconstruct(double qm, double qi, double qp, double qpp, double &left, double &right)
{
    const double dm = qi - qm, dp = qp - qi, dpp = qpp - qp;
    const double denL = dm * dm + dp * dp, denR = dpp * dpp + dp * dp;
    if (denL != 0.0 && denR != 0.0) {
        const double inv = 1.0 / (denL * denR);
        left = qi + dm * dm * dp * denR * inv;
        right = qp - dp * dpp * dpp * denL * inv;
        return;
    }
    left = denL != 0.0 ? qi + dm * dm * dp / denL : qi;
    right = denR != 0.0 ? qp - dp * dpp * dpp / denR : qp;
}

tPneuPipe *longPipe_New(tPneuSystem *sys, tInfo *inf, const char *kindName, const char *name,
                        const char *prefix, double dt)
{
    auto *lp = static_cast<tLongPipe *>(std::calloc(1, sizeof(tLongPipe)));
    if (lp == nullptr) return nullptr;
    const std::string kIn = std::string(prefix) + ".ImpulsSignIn";
    const std::string kOut = std::string(prefix) + ".ImpulsSignOut";
    if (pneu_GetLong(sys, inf, kIn.c_str(), 1, &lp->ImpulsSignIn) < 0 ||
        pneu_GetLong(sys, inf, kOut.c_str(), 1, &lp->ImpulsSignOut) < 0) {
        std::free(lp);
        return nullptr;
    }
    const tPneuPipeLine &l = pneu_PipeLine;
    lp->Length = l.Length;
    const double nFit = dt > 0.0 ? l.Length / (800.0 * dt) : double(LongPipe_nSegMax);
    lp->nSeg = nFit >= LongPipe_nSegMax ? LongPipe_nSegMax : (nFit >= 1.0 ? int(nFit) : 1);
    lp->d = l.Caliber * 0.001;
    lp->A = 0.25 * M_PI * lp->d * lp->d;
    lp->dx = lp->Length / lp->nSeg;
    lp->VSeg = lp->dx * lp->A;
    lp->Lambda = l.Lambda;
    lp->pInit = l.Pressure * 100000.0;
    lp->TInit = l.Temperature + 273.15;
    const double rho0 = lp->pInit / (Pneu_R * lp->TInit);
    for (int i = 0; i < lp->nSeg; i++) {
        lp->pSeg[i] = lp->pInit;
        lp->TSeg[i] = lp->TInit;
        lp->uSeg[i] = 0.0;
        lp->USeg[i] = {rho0, 0.0, Pneu_cv * rho0 * lp->TInit};
    }
    tPneuPipe *p = newPipe(kindName, name, lp);
    if (p == nullptr) {
        std::free(lp);
        return nullptr;
    }
    if (PneuDebug) {
        Pneu_LogInfo(":::     Type 'LongPipe', Name '%s'\n", name);
        Pneu_LogInfo(":::     Length: %f, Seg length: %f\n", lp->Length, lp->dx);
        Pneu_LogInfo(":::     Pressure: %f  Caliber: %f  Temperature: %f Lambda: %f\n", lp->pInit,
                     lp->d, lp->TInit, lp->Lambda);
    }
    return p;
}

int longPipe_Calc(tPneuPipe *p, double h)
{
    auto *lp = static_cast<tLongPipe *>(p->Data);
    const int n = lp->nSeg;
    const double sigma = h / lp->dx, invA = 1.0 / lp->A;
    const tPneuVolume *vu = p->UpPort->Volume, *vd = p->DownPort->Volume;
    const tState UL{vu->rho, lp->ImpulsSignIn * p->End1.mp * invA, vu->rho * Pneu_cv * vu->T};
    const tState UR{vd->rho, lp->ImpulsSignOut * p->End2.mp * invA, vd->rho * Pneu_cv * vd->T};
    const tState *U = lp->USeg;

    // Faces 0 .. n, all from the states at the start of the step.
    tState F[LongPipe_nSegMax + 1];
    const tPrim w0 = prim(U[0]);
    F[0] = flux(UL, prim(UL), U[0], w0);
    if (n >= 2) F[1] = flux(U[0], w0, U[1], prim(U[1]));
    for (int i = 1; i <= n - 2; i++) {
        const tState &q2 = i + 2 < n ? U[i + 2] : UR;
        tState l, r;
        reconstruct(U[i - 1].rho, U[i].rho, U[i + 1].rho, q2.rho, l.rho, r.rho);
        reconstruct(U[i - 1].m, U[i].m, U[i + 1].m, q2.m, l.m, r.m);
        reconstruct(U[i - 1].E, U[i].E, U[i + 1].E, q2.E, l.E, r.E);
        F[i + 1] = flux(l, r);
    }
    F[n] = n >= 2 ? flux(U[n - 1], UR) : flux(U[0], w0, UR, prim(UR));

    const double fric0 = lp->Lambda / (2.0 * lp->d);
    for (int i = 0; i < n; i++) {
        tState &u = lp->USeg[i];
        // Wall friction per volume, lambda rho u |u| / (2 d), acts over the step h.
        const double fric = fric0 * u.m * std::fabs(u.m) / u.rho;
        u.rho -= sigma * (F[i + 1].rho - F[i].rho);
        u.m -= sigma * (F[i + 1].m - F[i].m) + h * fric;
        u.E -= sigma * (F[i + 1].E - F[i].E);
        const double ir = 1.0 / u.rho;
        lp->TSeg[i] = u.E * ir * (1.0 / Pneu_cv);
        lp->pSeg[i] = u.rho * Pneu_R * lp->TSeg[i];
        lp->uSeg[i] = u.m * ir;
    }

    p->End1.mp = lp->A * F[0].rho;
    if (p->End1.mp != 0.0) {
        const double T = F[0].E / (Pneu_cp * F[0].rho);
        p->End1.T = T > 0.0 ? T : 0.0;
    }
    p->End2.mp = lp->A * F[n].rho;
    if (p->End2.mp != 0.0) {
        const double T = F[n].E / (Pneu_cp * F[n].rho);
        p->End2.T = T > 0.0 ? T : 0.0;
    }
    p->Visited = 1;
    return 0;
}

void longPipe_DeclQuants(tPneuPipe *p, tPneuSystem *sys)
{
    if (sys->DeclQuants.Pipes == 0) return;
    auto *lp = static_cast<tLongPipe *>(p->Data);
    const std::string e = pipeElement(p);
    char s[32];
    for (int i = 0; i < lp->nSeg; i++) {
        std::snprintf(s, sizeof s, "Seg%d.Pressure", i);
        pneu_DeclDbl(sys, e.c_str(), s, "Pa", &lp->pSeg[i]);
    }
    if (sys->DeclQuants.All != 0)
        for (int i = 0; i < lp->nSeg; i++) {
            std::snprintf(s, sizeof s, "Seg%d.Speed", i);
            pneu_DeclDbl(sys, e.c_str(), s, "m/s", &lp->uSeg[i]);
        }
    if (pneu_With(sys, sys->DeclQuants.Temperature))
        for (int i = 0; i < lp->nSeg; i++) {
            std::snprintf(s, sizeof s, "Seg%d.Temperature", i);
            pneu_DeclDbl(sys, e.c_str(), s, "K", &lp->TSeg[i]);
        }
    if (pneu_With(sys, sys->DeclQuants.Flux)) {
        pneu_DeclDbl(sys, e.c_str(), "1.mp", "kg/s", &p->End1.mp);
        pneu_DeclDbl(sys, e.c_str(), "1.T", "K", &p->End1.T);
        pneu_DeclDbl(sys, e.c_str(), "2.mp", "kg/s", &p->End2.mp);
        pneu_DeclDbl(sys, e.c_str(), "2.T", "K", &p->End2.T);
    }
}

} // namespace

const tPneuPipeDescr pneu_ShortPipe = {shortPipe_New, shortPipe_Calc, deletePipe,
                                       shortPipe_DeclQuants};
const tPneuPipeDescr pneu_LongPipe = {longPipe_New, longPipe_Calc, deletePipe,
                                      longPipe_DeclQuants};

// For the tests: a long pipe's segment states (rho, rho u, E per segment) and segment volume.
int pneu_LongPipe_Segments(const tPneuPipe *p, double *rho, double *m, double *E, double *VSeg)
{
    if (p == nullptr || p->Descr == nullptr || p->Descr->Calc != pneu_LongPipe.Calc) return -1;
    const auto *lp = static_cast<const tLongPipe *>(p->Data);
    for (int i = 0; i < lp->nSeg; i++) {
        rho[i] = lp->USeg[i].rho;
        m[i] = lp->USeg[i].m;
        E[i] = lp->USeg[i].E;
    }
    *VSeg = lp->VSeg;
    return lp->nSeg;
}
