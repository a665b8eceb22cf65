// The air spring of a wheel suspension: a bellows whose volume follows the spring length given
// by the suspension, filled from its supply port through a control valve and vented through a
// release valve, both commanded by an air-suspension control; hands back the spring force and
// the bellows pressure. Thread of the owning model; Calc allocates nothing.
#include "vehicle/pneu/Pneu.h"

#include "vehicle/pneu/Pneu_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

constexpr double Kappa = Pneu_Kappa, R = Pneu_R;

struct tPneuAirSpring {
    double FPiston, FStop;         // spring force, end-stop force of the last step [N]
    double *const *ForceOut;       // IF.Out[pos]
    double *const *PressureOut;    // IF.Out[10 + pos]
    const double *LengthIn;        // IF.In[pos] [m]
    const double *RateIn;          // IF.In[10 + pos] [m/s]
    const int *ModeIn;             // IF.IntIn[pos]: 1 initialisation mode
    double WorkingPressure, WorkingLength, SpringConstant, Damping;
    double ClearanceHeight;        // VClearance / A [m]
    double lPiston, s, lStroke, vPiston, aPiston;
    double alpha;                  // heat transfer coefficient [W/(m^2 K)]
    double A, D, Circ, Mass;
    double pRate;                  // [bar/s]
    double VClearance, VRate, TRate;
    tPneuVolume V1;                // supply port
    tPneuVolume Bellows;
    tPneuValve Ctrl, Rel;
    const double *zControl_trg;    // the wheel position's air-spring slot as it was at New:
    const double *zRelease_trg;    // commands read,
    double *zControl;              // openings written
    double *zRelease;
    double p1Init, TInit;
    int Pos;
};

int airSpring_Port(int portNo)
{
    return portNo == 1 ? 0 : -1;
}

tPneuComp *airSpring_New(tPneuSystem *sys, tInfo *inf, const char *kindName, const char *name,
                         const char *prefix, double)
{
    const std::string pre(prefix);
    tPneuAirSpring a{};
    double V1 = 0;
    if (pneu_GetPositive(sys, inf, (pre + ".1.Pressure").c_str(), 101325.0, &a.p1Init) < 0 ||
        pneu_GetTemperature(sys, inf, (pre + ".Temperature").c_str(), 293.15, 1, &a.TInit) < 0 ||
        pneu_GetPositive(sys, inf, (pre + ".1.Volume").c_str(), 1e-4, &V1) < 0 ||
        pneu_GetPositive(sys, inf, (pre + ".VClearance").c_str(), 0.011, &a.VClearance) < 0 ||
        pneu_GetPositive(sys, inf, (pre + ".lStroke").c_str(), 0.8, &a.lStroke) < 0 ||
        pneu_GetDbl(sys, inf, (pre + ".WorkingLength").c_str(), 0.5, &a.WorkingLength) < 0 ||
        pneu_GetPositive(sys, inf, (pre + ".WorkingPressure").c_str(), 800000.0,
                         &a.WorkingPressure) < 0 ||
        pneu_GetPositive(sys, inf, (pre + ".EffectiveDiameter").c_str(), 0.3, &a.D) < 0 ||
        pneu_GetDbl(sys, inf, (pre + ".SpringConstant").c_str(), 0.0, &a.SpringConstant) < 0 ||
        pneu_GetDbl(sys, inf, (pre + ".Damping").c_str(), 0.0, &a.Damping) < 0 ||
        pneu_GetDbl(sys, inf, (pre + ".Mass").c_str(), 8.0, &a.Mass) < 0 ||
        pneu_GetDbl(sys, inf, (pre + ".HeatTransferCoefficient").c_str(), 15.0, &a.alpha) < 0)
        return nullptr;
    a.Pos = pneu_GetPosition(sys, inf, prefix, "wheel");
    if (a.Pos < 0) return nullptr;
    if (pneu_GetValve(sys, inf, (pre + ".CtrlValve").c_str(), &a.Ctrl) < 0 ||
        pneu_GetValve(sys, inf, (pre + ".ReleaseValve").c_str(), &a.Rel) < 0)
        return nullptr;
    const int pos = a.Pos;
    if (!pneu_Bound(sys->IF.Out[pos])) {
        Pneu_LogErr(PneuEC_Init, "%s - AirSpring %s: 'pSys'->IF.Out[%d] needs to be connected!",
                    sys->Name, name, pos);
        return nullptr;
    }
    a.ForceOut = &sys->IF.Out[pos];
    a.PressureOut = &sys->IF.Out[10 + pos];
    a.LengthIn = sys->IF.In[pos] != nullptr ? sys->IF.In[pos] : &pneu_DblZero;
    a.RateIn = sys->IF.In[10 + pos] != nullptr ? sys->IF.In[10 + pos] : &pneu_DblZero;
    a.ModeIn = sys->IF.IntIn[pos] != nullptr ? sys->IF.IntIn[pos] : &pneu_IntZero;
    const tPneuAirSpringSlot &slot = sys->IF.AirSpring[pos];
    a.zControl_trg = slot.zControl_trg != nullptr ? slot.zControl_trg : &pneu_DblZero;
    a.zRelease_trg = slot.zRelease_trg != nullptr ? slot.zRelease_trg : &pneu_DblZero;
    a.zControl = slot.zControl;
    a.zRelease = slot.zRelease;

    a.WorkingLength = std::clamp(a.WorkingLength, 0.0, a.lStroke);
    a.A = 0.25 * a.D * a.D * M_PI;
    a.Circ = M_PI * a.D;
    a.ClearanceHeight = a.VClearance / a.A;
    a.lPiston = a.WorkingLength;
    a.s = a.lStroke - a.WorkingLength;
    pneu_SetVolume(&a.Bellows, a.A * a.WorkingLength + a.VClearance, a.WorkingPressure, a.TInit);
    pneu_SetVolume(&a.V1, V1, a.p1Init, a.TInit);
    a.FPiston = (a.WorkingPressure - pneu_p0) * a.A + a.s * a.SpringConstant;

    tPneuAirSpring *rec = nullptr;
    tPneuComp *c = pneu_NewCompOf(a, kindName, name, 1, 0, &rec);
    if (c == nullptr) return nullptr;
    c->Inlet[0].Volume = &rec->V1;
    pneu_Put(&rec->zControl, 0.0);
    pneu_Put(&rec->zRelease, 0.0);
    pneu_Put(rec->PressureOut, rec->WorkingPressure);
    pneu_Put(rec->ForceOut, rec->FPiston);
    if (PneuDebug) {
        Pneu_LogInfo("::: Added AirSpring Comp '%s'\n", name);
        Pneu_LogInfo("::: Travel      : %f (%f)\n", rec->lPiston, *rec->LengthIn);
        Pneu_LogInfo("::: Area        : %f\n", rec->A);
        Pneu_LogInfo("::: xStroke     : %f\n", rec->lStroke);
        Pneu_LogInfo("::: FPiston     : %f\n", rec->FPiston);
    }
    return c;
}

// The two valve flows of this step from the same state, applied: supply into the bellows, the
// bellows to the atmosphere.
void valveFlows(tPneuAirSpring &a, double dt)
{
    pneu_ValveFlow(&a.Ctrl, &a.V1, &a.Bellows);
    pneu_ValveFlow(&a.Rel, &a.Bellows, nullptr);
    pneu_ValveApplyNow(&a.Ctrl, &a.V1, &a.Bellows, dt); // the bellows is no port
    pneu_ValveApplyNow(&a.Rel, &a.Bellows, nullptr, dt);
}

int airSpring_Calc(tPneuComp *c, double dt)
{
    auto &a = *static_cast<tPneuAirSpring *>(c->Data);
    pneu_ValveToward(&a.Ctrl, dt, *a.zControl_trg);
    pneu_ValveToward(&a.Rel, dt, *a.zRelease_trg);
    pneu_Put(&a.zControl, a.Ctrl.z);
    pneu_Put(&a.zRelease, a.Rel.z);

    const double l = *a.LengthIn, v = *a.RateIn;
    a.lPiston = l;
    a.s = a.lStroke - l;
    const double acc = dt > 0.0 ? (v - a.vPiston) / dt : 0.0;
    tPneuVolume &b = a.Bellows;
    const double Q = a.alpha * ((a.ClearanceHeight + l) * M_PI * a.D + 2.0 * a.A) * (b.T - pneu_T0);

    if (*a.ModeIn == 1) {
        // Initialisation: the bellows follows the length with its working gas mass.
        const double Vw = a.A * a.WorkingLength + a.VClearance;
        const double dV = (l - a.WorkingLength) * a.A;
        const double p = (1.0 - Kappa * dV / Vw) * a.WorkingPressure;
        pneu_Put(a.PressureOut, p);
        b.V = Vw + dV;
        b.p = p;
        b.T = (1.0 + dV / Vw) * (p / a.WorkingPressure) * a.TInit;
        b.rho = p / (R * b.T);
        pneu_Put(a.ForceOut, a.s * a.SpringConstant + (p - pneu_p0) * a.A + a.FStop);
        valveFlows(a, dt);
        Pneu_UpdateCompPorts(c, dt);
        return 0;
    }

    // Compression by the wall and heat loss over the step with the gas mass kept; the valves'
    // air enters once, through their flows below.
    const double Vdot = a.A * v;
    a.vPiston = v;
    a.aPiston = acc;
    const double dp = (-Kappa * b.p * Vdot - (Kappa - 1.0) * Q) / b.V;
    const double m = b.rho * b.V, T0 = b.T;
    b.V += Vdot * dt;
    b.p += dp * dt;
    b.rho = m / b.V;
    b.T = b.p / (R * b.rho);
    a.VRate = Vdot;
    a.TRate = dt > 0.0 ? (b.T - T0) / dt : 0.0;
    a.pRate = dp * 1e-5;
    valveFlows(a, dt);
    Pneu_UpdateCompPorts(c, dt);

    if (a.s < 0.0)
        a.FStop = 1e8 * a.s - 1e5 * a.vPiston;
    else if (a.s > a.lStroke)
        a.FStop = 1e8 * (a.s - a.lStroke) - 1e5 * a.vPiston;
    else
        a.FStop = 0.0;
    a.FPiston = (b.p - pneu_p0) * a.A + a.s * a.SpringConstant - a.vPiston * a.Damping -
                a.Mass * a.aPiston + a.FStop;
    pneu_Put(a.ForceOut, a.FPiston);
    pneu_Put(a.PressureOut, b.p);
    return 0;
}

void airSpring_DeclQuants(tPneuComp *c, tPneuSystem *sys)
{
    auto &a = *static_cast<tPneuAirSpring *>(c->Data);
    const char *n = c->Name;
    pneu_DeclDbl(sys, n, "p.In", "Pa", &a.V1.p);
    pneu_DeclDbl(sys, n, "T.In", "K", &a.V1.T);
    pneu_DeclDbl(sys, n, "zControl", "", &a.Ctrl.z);
    pneu_DeclDbl(sys, n, "zRelease", "", &a.Rel.z);
    pneu_DeclDbl(sys, n, "FPiston", "N", &a.FPiston);
    pneu_DeclDbl(sys, n, "lPiston", "m", &a.lPiston);
    pneu_DeclDbl(sys, n, "vPiston", "m/s", &a.vPiston);
    pneu_DeclDbl(sys, n, "aPiston", "m/s^2", &a.aPiston);
    pneu_DeclDbl(sys, n, "Volume", "m^3", &a.Bellows.V);
    pneu_DeclDbl(sys, n, "VolumeRate", "m^3/s", &a.VRate);
    pneu_DeclDbl(sys, n, "Pressure", "Pa", &a.Bellows.p);
    pneu_DeclDbl(sys, n, "PressureRate", "bar/s", &a.pRate);
    if (pneu_With(sys, sys->DeclQuants.Temperature)) {
        pneu_DeclDbl(sys, n, "Temperature", "K", &a.Bellows.T);
        pneu_DeclDbl(sys, n, "TemperatureRate", "K/s", &a.TRate);
    }
    if (pneu_With(sys, sys->DeclQuants.Density)) {
        pneu_DeclDbl(sys, n, "Density.In", "kg/m^3", &a.V1.rho);
        pneu_DeclDbl(sys, n, "Density", "kg/m^3", &a.Bellows.rho);
    }
}

} // namespace

const tPneuElementDescr pneu_AirSpring = {airSpring_New, airSpring_Calc, Pneu_DeleteComp,
                                          airSpring_DeclQuants, airSpring_Port};

// For the tests: the bellows of an air spring.
const tPneuVolume *pneu_AirSpring_Bellows(const tPneuComp *c)
{
    if (c == nullptr || c->Descr == nullptr || c->Descr->Calc != pneu_AirSpring.Calc) return nullptr;
    return &static_cast<const tPneuAirSpring *>(c->Data)->Bellows;
}
