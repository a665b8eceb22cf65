// Hydraulic brake components: valve flow models (solenoid, check and pressure-limiting valves,
// each an orifice in series with a laminar pipe), volume-pressure characteristics, the wheel
// brake cylinder's torque, the fluid's viscosity law, and the table readers that fill these
// records from a brake system's parameters. Owns no state: the system kinds embed the records,
// call the readers from their New (which allocate the characteristics) and the flow models from
// their Calc (which allocate nothing). Units inside: bar, m^3, m^3/s, K, m.
#pragma once

#include "core/num/LM.h"

#include <algorithm>
#include <cmath>

struct tInfo;
struct tLinMap;
struct tLinMap2D;

// ---- records ----

// Dynamics and transfer of one solenoid valve.
struct tHydValveDyn {
    tLinMap2D *Transfer; // target opening over (pressure difference [bar], command)
    tLinMap *OpenRate;   // opening speed [1/s] over the pressure difference [bar]
    tLinMap *CloseRate;  // closing speed [1/s] over the pressure difference [bar]
};

struct tHydSolValve {
    int Symmetric;                // 1: copy of the preceding entry, shares its Dyn
    int state;                    // 0 single orifice, 1 big orifice, 2 small orifice
    double dp;                    // pressure difference in flow direction [bar]
    double alpha;                 // opening 0 (closed) .. 1 (open)
    double OrificeFlowCoeff;      // orifice B of the open valve (big one if switchable) [m^3/(s*sqrt(bar))]
    double PipeFlowCoeff;         // laminar pipe K at the fluid temperature [m^3/(s*bar)]
    tHydValveDyn *Dyn;            // transfer and rates
    double dV;                    // volume of the current step [m^3]
    double dVFilt;                // filtered step volume [m^3]
    double q;                     // filtered flow [m^3/s]
    double SmallOrificeFlowCoeff; // small orifice of a switchable valve
    double pSmall2Big;            // below this difference a switchable valve uses the big orifice [bar]
    double pBig2Small;            // above it a nearly closed switchable valve uses the small one [bar]
    double PipeFlowCoeffRef;      // K at the reference temperature
};

struct tHydCheckValve {
    int Enabled;             // 0: the valve does not exist
    double OrificeFlowCoeff; // [m^3/(s*sqrt(bar))]
    double PipeFlowCoeff;    // at the fluid temperature [m^3/(s*bar)]
    double PipeFlowCoeffRef; // at the reference temperature
    double dV;               // volume of the step [m^3]
    double q;                // flow [m^3/s]
    double dVFilt;           // filtered step volume [m^3]
    double qFilt;            // filtered flow [m^3/s]
    double dp;               // pressure difference in opening direction [bar]
};

struct tHydPresLimValve {
    int Enabled;             // 0: the valve does not exist
    double pOpen;            // opening pressure [bar]
    double pOpenGrad;        // opening-pressure rise per control value; 0: constant
    double OrificeFlowCoeff; // [m^3/(s*sqrt(bar))]
    double PipeFlowCoeff;    // at the fluid temperature [m^3/(s*bar)]
    double PipeFlowCoeffRef; // at the reference temperature
    double dV;               // relief volume of the step [m^3]
    double dVFilt;           // filtered relief volume [m^3]
    double q;                // filtered relief flow [m^3/s]
    double dpRev;            // pressure difference against the relief direction [bar]
};

// A ratio (torque / (pressure force * radius) over pressure) or a volume-to-pressure
// characteristic (pressure [bar] over volume [m^3]).
struct tHydPresChar {
    int Mode;      // 0 constant coefficient, 1 curve
    float Coeff;   // ratio [-] or stiffness [bar/m^3]
    tLinMap *Map;  // curve of mode 1
    int Symmetric; // 1: taken from the preceding entry; the map belongs to it
};

struct tHydBrakeCylPar {
    double Area;        // piston area [m^2]
    double Radius;      // effective friction radius [m]
    tHydPresChar Ratio; // torque ratio over cylinder pressure
};

struct tHydBrakeCyl {
    tHydPresChar VolPres; // cylinder volume [m^3] -> pressure [bar]
    double pPreload;      // pressure before the pads touch [bar]
    double p;             // pressure [bar]
    double v;             // fluid volume [m^3]
};

struct tHydVolume {
    tHydPresChar VolPres; // volume -> pressure
    double v;             // [m^3]
    double p;             // [bar]
};

// log10(log10(nu)) = Offset + Slope * T; Slope = Offset = 0: no temperature effect.
struct tHydFluidTemp {
    double KinViscRef; // kinematic viscosity at the reference temperature (file unit)
    double Temp;       // temperature of the current effective pipe coefficients [K]
    double Slope;
    double Offset;
};

// ---- reader tables (each ends with an entry whose record pointer is null) ----

struct tHydSolValveEntry {
    tHydSolValve *Valve;
    const char *Prefix;  // valve name, prefix of its keys
    const char *SymKey;  // switch copying the preceding entry; null: never
    int NormallyOpen;    // 1: open without command
};
struct tHydCheckValveEntry {
    tHydCheckValve *Valve;
    const char *Prefix;
    const char *SymKey;
    const char *ExistKey; // null: the valve always exists
};
struct tHydPresLimValveEntry {
    tHydPresLimValve *Valve;
    const char *Prefix;
    const char *SymKey;
    const char *ExistKey;
};
struct tHydPresCharEntry {
    tHydPresChar *Char;
    const char *Prefix;
    int IsRatio;        // 1 ratio, 0 volume-pressure
    const char *SymKey;
};

// ---- flow models (per cycle; volumes of one step of length dt) ----

// Inline: the system kinds call them some forty times a cycle, and the call would cost about
// as much as most of them do.

// Flow [m^3/s] through orifice B in series with pipe K at dp (signed).
inline double HydComp_SeriesFlow(double B, double K, double dp)
{
    // (Q/B)^2 + Q/K = dp solved for Q; gamma = B^2/K.
    if (B <= 0 || K <= 0 || dp == 0)
        return 0;
    const double g = B * B / K;
    if (dp > 0)
        return std::sqrt(dp * B * B + g * g / 4) - g / 2;
    return g / 2 - std::sqrt(g * g / 4 - dp * B * B);
}

inline double ValveDynamics(const tHydValveDyn *dyn, double current, double target, double x, double dt)
{
    if (current < target) {
        const double a = current + LMEval(dyn->OpenRate, x) * dt;
        return a > target ? target : a;
    }
    if (current > target) {
        const double a = current - LMEval(dyn->CloseRate, x) * dt;
        return a < target ? target : a;
    }
    return current;
}

// Signed volume through the valve at its dp; moves alpha towards the transfer target and sets
// the orifice stage.
double fSolValve(tHydSolValve *v, double cmd, double dt);

// Volume through the check valve at its dp (>= 0).
inline double fCheckValve(const tHydCheckValve *v, double dt)
{
    if (!v->Enabled || v->dp <= 0)
        return 0;
    return HydComp_SeriesFlow(v->OrificeFlowCoeff, v->PipeFlowCoeff, v->dp) * dt;
}

// Relief volume (>= 0); ctrl is the command of the associated solenoid valve sol.
inline double fPLimValve(const tHydPresLimValve *v, const tHydSolValve *sol, double ctrl, double dt)
{
    if (!v->Enabled)
        return 0;
    double e = v->pOpen;
    if (v->pOpenGrad != 0) {
        if (sol->alpha > 0)
            return 0;
        e = std::max(0.0, v->pOpen + v->pOpenGrad * ctrl);
    }
    const double d = -v->dpRev;
    if (d <= e)
        return 0;
    return HydComp_SeriesFlow(v->OrificeFlowCoeff, v->PipeFlowCoeff, d - e) * dt;
}

// Damps a step volume across |dp| < 1 bar towards a tenth.
inline void NumericallyDamp_Flow(double *dV, double dp)
{
    if (dp > -1 && dp < 1)
        *dV *= 0.9 * std::fabs(dp) + 0.1;
}

// Pressure [bar] of the volume v.
inline double calc_Vol2Pres(const tHydPresChar *c, double v)
{
    return c->Mode == 0 ? c->Coeff * v : LMEval(c->Map, v);
}

// Brake torque [Nm] of the cylinder.
inline double mBrakeCyl(const tHydBrakeCylPar *par, const tHydBrakeCyl *cyl)
{
    if (cyl->p <= cyl->pPreload)
        return 0;
    const double ratio = par->Ratio.Mode == 0 ? par->Ratio.Coeff : LMEval(par->Ratio.Map, cyl->p);
    return ratio * (cyl->p - cyl->pPreload) * par->Area * par->Radius * 1e5;
}

// Kinematic viscosity of the law at T (file unit).
double HydComp_KinVisc(const tHydFluidTemp *f, double T);

// ---- default characteristics ----

tLinMap2D *DefaultValveTransfer(int NormallyOpen); // new map: open/closed at command 0
int SetDefaultValveDyn(tHydValveDyn *dyn);         // 2000 1/s both ways; 0 or -1
void HydComp_DeleteValveDyn(tHydValveDyn *dyn);    // the three maps and the record

// ---- readers (0, or -1 after logging) ----

int GetDbl_CheckPositive(tInfo *inf, double *out, const char *key, int allowZero);
int GetDblOpt_CheckPositive(tInfo *inf, double *out, double def, const char *key, int allowZero);
// Never null: a bad table logs and gives the default normally-open transfer.
tLinMap2D *Read3DArray(tInfo *inf, const char *key, double xScale, double yScale,
                       double valueScale, const char *msg);
int ReadDynTransf(tInfo *inf, const char *name, tHydValveDyn *dyn, int NormallyOpen,
                  const char *msg);
int ReadSolValve(tInfo *inf, const char *name, tHydSolValve *valve);
int Get_SolValves(tInfo *inf, const tHydSolValveEntry *table, const char *classKey,
                  const char *kindName, const char *msg);
int Get_CheckValves(tInfo *inf, const tHydCheckValveEntry *table);
int Get_PresLimValves(tInfo *inf, const tHydPresLimValveEntry *table);
int Get_PressureCharacteristics(tInfo *inf, const tHydPresCharEntry *table, const char *msg);
// Preload, area, radius of FL, FR, RL, RR.
int Get_BrakeCylParameters(tInfo *inf, tHydBrakeCyl cyl[4], tHydBrakeCylPar par[4]);
int Get_TemperatureEffects(tInfo *inf, tHydFluidTemp *temp);
