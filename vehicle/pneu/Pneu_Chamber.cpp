// Brake chambers: the service chamber "DiscBrake" (a piston against a return spring pushing a
// push rod of finite stiffness through a lever onto a disc) and the combination chamber
// "DiscSpringBrake", whose preloaded spring applies the brake when its chamber's pressure falls.
// Both turn their chamber pressure into wheel torques in the owner's output slots. Thread of the
// owning model; Calc allocates nothing.
#include "vehicle/pneu/Pneu.h"

#include "vehicle/pneu/Pneu_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

constexpr double Kappa = Pneu_Kappa, R = Pneu_R;

// Static travel of a piston pushed by F against the return spring ks, with the push rod kr
// taking over beyond the clearance xlw: the equilibrium F = ks x + kr max(x - xlw, 0).
double staticTravel(double F, double ks, double kr, double xlw)
{
    if (F <= 0.0) return 0.0;
    if (F < ks * xlw) return F / ks;
    return (F + kr * xlw) / (ks + kr);
}

// One sub-step of a chamber's gas with inflow (Tf, mp), wall motion dV/dt and heat loss Q, from
// the state at the start of the step; the new volume Vnew comes from the piston. The pressure
// follows the energy balance, the mass is kept exactly and the temperature follows from both.
// The pressure rate [Pa/s].
double chamberStep(tPneuVolume &vol, double Tf, double mp, double Vdot, double Q, double Vnew,
                   double h)
{
    const double dp = (Kappa * R * mp * Tf - Kappa * vol.p * Vdot - (Kappa - 1.0) * Q) / vol.V;
    const double m = vol.rho * vol.V + h * mp;
    vol.p += h * dp;
    vol.V = Vnew;
    vol.rho = m / Vnew;
    vol.T = vol.p / (R * vol.rho);
    return dp;
}

void inflow(const tPneuPort &port, double &Tf, double &mp)
{
    Tf = port.PipeEnd != nullptr ? port.PipeEnd->T : pneu_T0;
    mp = port.PipeEnd != nullptr ? port.PipeEnd->mp : 0.0;
}

// Reads the keys of a chamber; the list of (key, default, out, positive) in reading order.
struct tKey {
    const char *suffix;
    double def;
    double *out;
    int kind; // 0 any number, 1 greater than 0, 2 a temperature, 3 not below 0
};

int readKeys(tPneuSystem *sys, tInfo *inf, const char *prefix, const tKey *keys, int n)
{
    const std::string pre(prefix);
    for (int i = 0; i < n; i++) {
        const std::string key = pre + keys[i].suffix;
        const tKey &k = keys[i];
        const int rc = k.kind == 1   ? pneu_GetPositive(sys, inf, key.c_str(), k.def, k.out)
                       : k.kind == 2 ? pneu_GetTemperature(sys, inf, key.c_str(), k.def, 0, k.out)
                       : k.kind == 3 ? pneu_GetNonNegative(sys, inf, key.c_str(), k.def, k.out)
                                     : pneu_GetDbl(sys, inf, key.c_str(), k.def, k.out);
        if (rc < 0) return -1;
    }
    return 0;
}

// The chamber's largest volume must exceed its smallest: their difference over the stroke is
// the piston area.
int checkVMax(tPneuSystem *sys, tInfo *inf, const char *prefix, const char *which, double VMin,
              double VMax)
{
    if (VMax > VMin) return 0;
    Pneu_LogErr(PneuEC_Init, "%s - Key '%s%sVMax' in file %s must be greater than '%s%sVMin' (got %g, %g)!",
                sys->Name, prefix, which, pneu_FileName(inf), prefix, which, VMax, VMin);
    return -1;
}

// ---- DiscBrake ----

struct tDiscBrake {
    double FPiston;    // push-rod force [N]
    double *const *TrqSlot; // Out[w+10]: service torque
    double *const *pSlot;   // Out[w]: gauge pressure [bar]
    double Trq;        // [Nm]
    double pGauge;     // [bar]
    double ks;         // return spring [N/m]
    double kr;         // push rod: rigidity / amplification [N/m]
    double Damping;    // [N s/m]
    double L0;         // dead length VMin / A [m]
    double x;          // piston travel [m]
    double xlw;        // clearance [m]
    double xStroke;    // [m]
    double v;          // piston speed [m/s]
    double alpha;      // heat transfer coefficient [W/(m^2 K)]
    double A;          // piston area [m^2]
    double Diameter;   // [m]
    double C;          // circumference [m]
    double Mass;       // [kg]
    double DiscRadius; // [m]
    double mu;         // friction coefficient
    double i;          // lever ratio
    double pGrad;      // [bar/s]
    double VMin, VMax; // [m^3]
    tPneuVolume Vol;
    int Pos;
};

int discBrake_Port(int portNo)
{
    return portNo == 1 ? 0 : -1;
}

tPneuComp *discBrake_New(tPneuSystem *sys, tInfo *inf, const char *kindName, const char *name,
                         const char *prefix, double)
{
    tDiscBrake d{};
    double p = 0, T = 0, rigidity = 0;
    const tKey keys[] = {
        {".Pressure", pneu_p0, &p, 1},
        {".Temperature", pneu_T0, &T, 2},
        {".VMin", 0.0002, &d.VMin, 1},
        {".VMax", 0.0012, &d.VMax, 1},
        {".DiscRadius", 0.2, &d.DiscRadius, 1},
        {".FrictionCoefficient", 0.85, &d.mu, 3},
        {".Amplification", 15.0, &d.i, 1},
        {".SpringConstant", 10000.0, &d.ks, 3},
        {".MechanicalRigidity", 4500000.0, &rigidity, 3},
        {".Damping", 5000.0, &d.Damping, 3},
        {".Mass", 10.0, &d.Mass, 1},
        {".xlw", 0.002, &d.xlw, 3},
        {".xStroke", 0.064, &d.xStroke, 1},
        {".HeatTransferCoefficient", 50.0, &d.alpha, 3},
    };
    if (readKeys(sys, inf, prefix, keys, int(std::size(keys))) < 0) return nullptr;
    if (checkVMax(sys, inf, prefix, ".", d.VMin, d.VMax) < 0) return nullptr;
    d.Pos = pneu_GetPosition(sys, inf, prefix, "brake");
    if (d.Pos < 0) return nullptr;
    const int w = d.Pos;
    if (!pneu_Bound(sys->IF.Out[w]) || !pneu_Bound(sys->IF.Out[w + 10])) {
        Pneu_LogErr(PneuEC_Init,
                    "%s - DiscBrake %s: 'pSys'->IF.Out[%d] and 'pSys'->IF.Out[%d] need to be "
                    "connected!",
                    sys->Name, name, w, w + 10);
        return nullptr;
    }
    d.pSlot = &sys->IF.Out[w];
    d.TrqSlot = &sys->IF.Out[w + 10];
    d.kr = rigidity / d.i;
    d.A = (d.VMax - d.VMin) / d.xStroke;
    d.L0 = d.VMin / d.A;
    d.Diameter = 2.0 * std::sqrt(d.A / M_PI);
    d.C = M_PI * d.Diameter;
    d.x = std::clamp(staticTravel((p - pneu_p0) * d.A, d.ks, d.kr, d.xlw), 0.0, d.xStroke);
    pneu_SetVolume(&d.Vol, d.A * d.x + d.VMin, p, T);
    d.FPiston = d.kr * std::max(d.x - d.xlw, 0.0);
    d.Trq = d.mu * d.i * d.FPiston * d.DiscRadius;
    d.pGauge = (p - pneu_p0) * 1e-5;

    tDiscBrake *rec = nullptr;
    tPneuComp *c = pneu_NewCompOf(d, kindName, name, 1, 0, &rec);
    if (c == nullptr) return nullptr;
    c->Inlet[0].Volume = &rec->Vol;
    pneu_Put(rec->TrqSlot, rec->Trq);
    if (PneuDebug) {
        Pneu_LogInfo("::: Added DiscBrake Comp '%s'\n", name);
        Pneu_LogInfo("::: Travel      : %f\n", rec->x);
        Pneu_LogInfo("::: Area        : %f\n", rec->A);
        Pneu_LogInfo("::: Federkonstante Piston Rod:  %f\n", rec->kr);
    }
    return c;
}

int discBrake_Calc(tPneuComp *c, double h)
{
    auto &d = *static_cast<tDiscBrake *>(c->Data);
    const double x0 = d.x, v0 = d.v;
    const double F = (d.Vol.p - pneu_p0) * d.A - d.Damping * v0 - d.ks * x0 -
                     d.kr * std::max(x0 - d.xlw, 0.0);
    d.v = v0 + h * F / d.Mass;
    d.x = x0 + h * d.v;
    if (d.x < 0.0) {
        d.x = 0.0;
        d.v = 0.0;
    } else if (d.x > d.xStroke) {
        d.x = d.xStroke;
        d.v = 0.0;
    }

    double Tf, mp;
    inflow(c->Inlet[0], Tf, mp);
    const double Q = d.alpha * ((d.L0 + x0) * d.C + 2.0 * d.A) * (d.Vol.T - pneu_T0);
    d.pGrad = 1e-5 * chamberStep(d.Vol, Tf, mp, d.A * v0, Q, d.A * d.x + d.VMin, h);

    d.FPiston = d.kr * std::max(d.x - d.xlw, 0.0);
    d.Trq = d.FPiston * d.i * d.mu * d.DiscRadius;
    pneu_Put(d.TrqSlot, d.Trq);
    d.pGauge = (d.Vol.p - pneu_p0) * 1e-5;
    pneu_Put(d.pSlot, d.pGauge);
    return 0;
}

void discBrake_DeclQuants(tPneuComp *c, tPneuSystem *sys)
{
    auto &d = *static_cast<tDiscBrake *>(c->Data);
    const char *n = c->Name;
    pneu_DeclDbl(sys, n, "FPiston", "N", &d.FPiston);
    pneu_DeclDbl(sys, n, "Trq", "Nm", &d.Trq);
    pneu_DeclDbl(sys, n, "xPiston", "m", &d.x);
    pneu_DeclDbl(sys, n, "vPiston", "m/s", &d.v);
    pneu_DeclDbl(sys, n, "Volume", "m^3", &d.Vol.V);
    pneu_DeclDbl(sys, n, "Pressure", "Pa", &d.Vol.p);
    pneu_DeclDbl(sys, n, "pGrad", "bar/s", &d.pGrad);
    if (pneu_With(sys, sys->DeclQuants.Temperature))
        pneu_DeclDbl(sys, n, "Temperature", "K", &d.Vol.T);
    if (pneu_With(sys, sys->DeclQuants.Density))
        pneu_DeclDbl(sys, n, "Density", "kg/m^3", &d.Vol.rho);
}

// ---- DiscSpringBrake: service chamber 11, spring chamber 12 ----

struct tDiscSpringBrake {
    double FPiston;             // push-rod force [N]
    double pRel;                // release pressure (gauge) [Pa]
    double *const *TrqWBSlot;   // Out[w+10]
    double *const *TrqPBSlot;   // Out[w+20]
    double *const *pSlot;       // Out[w]
    double TrqWB, TrqPB;        // service and spring-brake parts of the torque [Nm]
    double pGauge;              // service chamber [bar]
    double FWB, FPB;            // service pressure force, spring force [N]
    double ks, kr, kl;          // return spring, push rod, spring load [N/m]
    double Damp11, Damp12;      // [N s/m]
    double L0_11, L0_12;        // dead lengths [m]
    double x11, x12;            // travels [m]
    double xlw;                 // clearance [m]
    double xStroke11, xStroke12;
    double v11, v12;            // speeds [m/s]
    double alpha;               // heat transfer coefficient [W/(m^2 K)]
    double A11, A12;            // areas [m^2]
    double D11, D12, C11, C12;  // diameters and circumferences [m]
    double m11, m12;            // [kg]
    double DiscRadius, mu, i;
    double pGrad, pGradPB;      // [bar/s]
    double VMin11, VMin12, VMax11, VMax12;
    tPneuVolume Vol11, Vol12;
    int Pos;
    int State; // 0 apart, 1 the spring piston hit the service piston in this step, 2 together
};

int discSpringBrake_Port(int portNo)
{
    return portNo == 11 ? 0 : portNo == 12 ? 1 : -1;
}

// Service part of the torque while the pistons touch: the share of the service force.
void splitTorque(tDiscSpringBrake &d, double trq)
{
    if (d.x11 != d.x12) {
        d.TrqWB = trq;
        d.TrqPB = 0.0;
        return;
    }
    const double den = std::max(d.FPB, 0.0) + d.FWB;
    const double share = den > 0.0 ? std::clamp(d.FWB / den, 0.0, 1.0) : 0.0;
    d.TrqWB = trq * share;
    d.TrqPB = trq - d.TrqWB;
}

tPneuComp *discSpringBrake_New(tPneuSystem *sys, tInfo *inf, const char *kindName,
                               const char *name, const char *prefix, double)
{
    tDiscSpringBrake d{};
    double p11 = 0, T11 = 0, p12 = 0, T12 = 0, rigidity = 0;
    const tKey keys[] = {
        {".11.Pressure", pneu_p0, &p11, 1},
        {".11.Temperature", pneu_T0, &T11, 2},
        {".12.Pressure", pneu_p0, &p12, 1},
        {".12.Temperature", pneu_T0, &T12, 2},
        {".ReleasePressure", 600000.0, &d.pRel, 1},
        {".11.VMin", 0.0002, &d.VMin11, 1},
        {".11.VMax", 0.0018, &d.VMax11, 1},
        {".12.VMin", 0.0002, &d.VMin12, 1},
        {".12.VMax", 0.0017, &d.VMax12, 1},
        {".DiscRadius", 0.2, &d.DiscRadius, 1},
        {".FrictionCoefficient", 0.85, &d.mu, 3},
        {".Amplification", 15.0, &d.i, 1},
        {".SpringConstant", 10000.0, &d.ks, 3},
        {".MechanicalRigidity", 4500000.0, &rigidity, 3},
        {".11.Damping", 5000.0, &d.Damp11, 3},
        {".12.Damping", 2500.0, &d.Damp12, 3},
        {".11.Mass", 10.0, &d.m11, 1},
        {".12.Mass", 1.0, &d.m12, 1},
        {".xlw", 0.002, &d.xlw, 3},
        {".11.xStroke", 0.064, &d.xStroke11, 1},
        {".12.xStroke", 0.04, &d.xStroke12, 1},
        {".HeatTransferCoefficient", 50.0, &d.alpha, 3},
    };
    if (readKeys(sys, inf, prefix, keys, int(std::size(keys))) < 0) return nullptr;
    if (checkVMax(sys, inf, prefix, ".11.", d.VMin11, d.VMax11) < 0 ||
        checkVMax(sys, inf, prefix, ".12.", d.VMin12, d.VMax12) < 0)
        return nullptr;
    d.Pos = pneu_GetPosition(sys, inf, prefix, "brake");
    if (d.Pos < 0) return nullptr;
    const int w = d.Pos;
    if (!pneu_Bound(sys->IF.Out[w]) || !pneu_Bound(sys->IF.Out[w + 10]) ||
        !pneu_Bound(sys->IF.Out[w + 20])) {
        Pneu_LogErr(PneuEC_Init,
                    "%s - DiscSpringBrake %s: 'pSys'->IF.Out[%d], 'pSys'->IF.Out[%d] and "
                    "'pSys'->IF.Out[%d] need to be connected!",
                    sys->Name, name, w, w + 10, w + 20);
        return nullptr;
    }
    d.pSlot = &sys->IF.Out[w];
    d.TrqWBSlot = &sys->IF.Out[w + 10];
    d.TrqPBSlot = &sys->IF.Out[w + 20];
    d.kr = rigidity / d.i;
    d.A11 = (d.VMax11 - d.VMin11) / d.xStroke11;
    d.A12 = (d.VMax12 - d.VMin12) / d.xStroke12;
    d.kl = d.A12 * d.pRel / d.xStroke12;
    d.L0_11 = d.VMin11 / d.A11;
    d.L0_12 = d.VMin12 / d.A12;
    d.D11 = 2.0 * std::sqrt(d.A11 / M_PI);
    d.D12 = 2.0 * std::sqrt(d.A12 / M_PI);
    d.C11 = M_PI * d.D11;
    d.C12 = M_PI * d.D12;

    // Start at the equilibrium of the step's piston laws: the service piston alone, the spring
    // piston alone, or both together when the spring piston would stand ahead.
    d.FWB = (p11 - pneu_p0) * d.A11;
    d.x11 = staticTravel(d.FWB, d.ks, d.kr, d.xlw);
    const double preload = d.kl * d.xStroke12 - (p12 - pneu_p0) * d.A12; // spring force at 0
    d.x12 = preload > 0.0 ? preload / d.kl : 0.0;
    if (d.x12 > d.x11) {
        const double F = d.FWB + preload; // both pistons against return spring and push rod
        const double x = F < (d.kl + d.ks) * d.xlw ? F / (d.kl + d.ks)
                                                   : (F + d.kr * d.xlw) / (d.ks + d.kr + d.kl);
        d.x11 = d.x12 = std::max(x, 0.0);
    }
    d.x11 = std::clamp(d.x11, 0.0, d.xStroke11);
    d.x12 = std::clamp(d.x12, 0.0, d.xStroke12);
    d.FPB = d.kl * (d.xStroke12 - d.x12) - (p12 - pneu_p0) * d.A12;
    pneu_SetVolume(&d.Vol11, d.A11 * d.x11 + d.VMin11, p11, T11);
    pneu_SetVolume(&d.Vol12, d.VMax12 - d.A12 * d.x12, p12, T12);
    d.FPiston = d.kr * std::max(d.x11 - d.xlw, 0.0);
    splitTorque(d, d.FPiston * d.i * d.mu * d.DiscRadius);
    d.pGauge = (p11 - pneu_p0) * 1e-5;

    tDiscSpringBrake *rec = nullptr;
    tPneuComp *c = pneu_NewCompOf(d, kindName, name, 2, 0, &rec);
    if (c == nullptr) return nullptr;
    c->Inlet[0].Volume = &rec->Vol11;
    c->Inlet[1].Volume = &rec->Vol12;
    pneu_Put(rec->TrqWBSlot, rec->TrqWB);
    pneu_Put(rec->TrqPBSlot, rec->TrqPB);
    pneu_Put(rec->pSlot, rec->pGauge);
    if (PneuDebug) {
        Pneu_LogInfo("::: Added DiscSpringBrake Comp '%s'\n", name);
        Pneu_LogInfo("::: Travel      : %f\n", rec->x11);
        Pneu_LogInfo("::: Area        : %f\n", rec->A11);
        Pneu_LogInfo("::: Area SLC    : %f\n", rec->A12);
        Pneu_LogInfo("::: Federkonstante Piston Rod:  %f\n", rec->kr);
        Pneu_LogInfo("::: Federkonstante Spring Load: %f\n", rec->kl);
    }
    return c;
}

int discSpringBrake_Calc(tPneuComp *c, double h)
{
    auto &d = *static_cast<tDiscSpringBrake *>(c->Data);
    const double x11 = d.x11, v11 = d.v11, x12 = d.x12, v12 = d.v12;
    const double push = d.ks * x11 + d.kr * std::max(x11 - d.xlw, 0.0); // spring and push rod
    d.FWB = (d.Vol11.p - pneu_p0) * d.A11;
    double nv11 = v11 + h * (d.FWB - d.Damp11 * v11 - push) / d.m11;
    double nx11 = std::clamp(x11 + h * nv11, 0.0, d.xStroke11);
    d.FPB = d.kl * (d.xStroke12 - x12) - (d.Vol12.p - pneu_p0) * d.A12;
    double nv12 = v12 + h * (d.FPB - d.Damp12 * v12) / d.m12;
    double nx12 = std::clamp(x12 + h * nv12, 0.0, d.xStroke12);

    if (nx11 >= nx12) {
        d.State = 0;
    } else if (v11 != v12) {
        // Plastic impact within the step at t*, then both at the common speed.
        d.State = 1;
        const double v = (d.m11 * v11 + d.m12 * v12) / (d.m11 + d.m12);
        const double ts = std::clamp((x11 - x12) / (v12 - v11), 0.0, h);
        const double x = x11 + v11 * ts + v * (h - ts);
        nv11 = nv12 = v;
        nx11 = nx12 = x;
    } else {
        d.State = 2;
        const double v = v11 + h * (d.FWB + d.FPB - (d.Damp11 + d.Damp12) * v11 - push) /
                                   (d.m11 + d.m12);
        nv11 = nv12 = v;
        nx11 = nx12 = x11 + h * v;
    }

    if (nx11 <= 0.0) {
        d.x11 = 0.0;
        d.v11 = 0.0;
    } else if (nx11 >= d.xStroke11) {
        d.x11 = d.xStroke11;
        d.v11 = 0.0;
    } else {
        d.x11 = nx11;
        d.v11 = nv11;
    }
    if (nx12 <= 0.0) {
        d.x12 = 0.0;
        d.v12 = 0.0;
    } else if (nx12 < d.xStroke12) {
        d.x12 = nx12;
        d.v12 = nv12;
    } else {
        d.x12 = d.xStroke12;
        d.v12 = 0.0;
    }

    double Tf, mp;
    inflow(c->Inlet[0], Tf, mp);
    const double Q = d.alpha * ((d.L0_11 + x11) * d.C11 + 2.0 * d.A11) * (d.Vol11.T - pneu_T0);
    d.pGrad = 1e-5 * chamberStep(d.Vol11, Tf, mp, d.A11 * v11, Q, d.A11 * d.x11 + d.VMin11, h);
    inflow(c->Inlet[1], Tf, mp);
    d.pGradPB =
        1e-5 * chamberStep(d.Vol12, Tf, mp, -d.A12 * v12, 0.0, d.VMax12 - d.A12 * d.x12, h);

    d.FPiston = d.kr * std::max(d.x11 - d.xlw, 0.0);
    splitTorque(d, d.FPiston * d.i * d.mu * d.DiscRadius);
    pneu_Put(d.TrqWBSlot, d.TrqWB);
    pneu_Put(d.TrqPBSlot, d.TrqPB);
    d.pGauge = (d.Vol11.p - pneu_p0) * 1e-5;
    pneu_Put(d.pSlot, d.pGauge);
    return 0;
}

void discSpringBrake_DeclQuants(tPneuComp *c, tPneuSystem *sys)
{
    auto &d = *static_cast<tDiscSpringBrake *>(c->Data);
    const char *n = c->Name;
    pneu_DeclDbl(sys, n, "FPiston", "N", &d.FPiston);
    pneu_DeclDbl(sys, n, "FWB", "N", &d.FWB);
    pneu_DeclDbl(sys, n, "FPB", "N", &d.FPB);
    pneu_DeclDbl(sys, n, "TrqWB", "Nm", &d.TrqWB);
    pneu_DeclDbl(sys, n, "TrqPB", "Nm", &d.TrqPB);
    pneu_DeclDbl(sys, n, "xPiston", "m", &d.x11);
    pneu_DeclDbl(sys, n, "vPiston", "m/s", &d.v11);
    pneu_DeclDbl(sys, n, "xPBPiston", "m", &d.x12);
    pneu_DeclDbl(sys, n, "vPBPiston", "m/s", &d.v12);
    pneu_DeclDbl(sys, n, "pGrad", "bar/s", &d.pGrad);
    pneu_DeclDbl(sys, n, "pGradPB", "bar/s", &d.pGradPB);
    pneu_DeclInt(sys, n, "State", &d.State, 3);
    pneu_DeclDbl(sys, n, "11.Volume", "m^3", &d.Vol11.V);
    pneu_DeclDbl(sys, n, "12.Volume", "m^3", &d.Vol12.V);
    pneu_DeclDbl(sys, n, "11.Pressure", "Pa", &d.Vol11.p);
    pneu_DeclDbl(sys, n, "12.Pressure", "Pa", &d.Vol12.p);
    if (pneu_With(sys, sys->DeclQuants.Temperature)) {
        pneu_DeclDbl(sys, n, "11.Temperature", "K", &d.Vol11.T);
        pneu_DeclDbl(sys, n, "12.Temperature", "K", &d.Vol12.T);
    }
    if (pneu_With(sys, sys->DeclQuants.Density)) {
        pneu_DeclDbl(sys, n, "11.Density", "kg/m^3", &d.Vol11.rho);
        pneu_DeclDbl(sys, n, "12.Density", "kg/m^3", &d.Vol12.rho);
    }
}

} // namespace

const tPneuElementDescr pneu_DiscBrake = {discBrake_New, discBrake_Calc, Pneu_DeleteComp,
                                          discBrake_DeclQuants, discBrake_Port};
const tPneuElementDescr pneu_DiscSpringBrake = {discSpringBrake_New, discSpringBrake_Calc,
                                                Pneu_DeleteComp, discSpringBrake_DeclQuants,
                                                discSpringBrake_Port};
