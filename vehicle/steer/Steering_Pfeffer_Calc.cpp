// Cycle of the Pfeffer steering: the steering wheel, the column with its intermediate mass and
// joint, the two spring-dampers with the torsion bar and its sensor, the pinion and the rack with
// end stops, sleeve and frictions, advanced in equal sub-steps; the friction element and the
// column joint. Cycle thread; nothing here allocates, and only a rack gone unstable is logged.
#include "vehicle/steer/Steering_Pfeffer_Internal.h"

#include "core/num/LM.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/records/CarModel.h"

#include <cmath>

namespace {

const double MinTwist = 1.7453292e-4; // smallest twist for the map's secant stiffness [rad]
const double RackImplausible = 10.0;  // rack position beyond which the integration failed [m]
const double SaturatedExp = 38.0;     // exp(-38) < half the double epsilon

// Damping friction: tanh, or the parabolic pseudo-tanh. The tanh through one exp: it is a
// force, so the absolute error of about 1e-16 of the limit near 0 does not matter, and it costs
// half of the library's tanh.
double dampFric(double u, double slope, double max)
{
    if (PfefferG.UsePseudoTanH == 0) return max * (1.0 - 2.0 / (std::exp(2.0 * slope * u) + 1.0));
    const double w = 2.0 * max / slope;
    const double au = std::fabs(u);
    const double y = au <= w ? max - slope * slope / (4.0 * max) * (au - w) * (au - w) : max;
    return u < 0 ? -y : y;
}

double travelOfAng(const tSteerPfeffer *p, double ang)
{
    return p->TrvlOfAng != nullptr ? LMEval(p->TrvlOfAng, ang) : ang * p->Ratio;
}

// One sub-step of length h; im the reciprocal of the rack's mass with the wheels' inertias.
void subStep(tSteerPfeffer *p, tSteering *st, double h, double im)
{
    const int atCol = p->Elec.AssistAtCol != 0;
    const int posMode1 = PfefferG.ESFHyst_posMode == 1;

    if (st->SteerBy == SteerBy_Angle) {
        p->Whl.q = st->WhlAng;
        p->Whl.qp = st->WhlVel;
        p->Whl.qpp = st->WhlAcc;
    }
    double &x = p->Rack.q, &xp = p->Rack.qp;

    if (p->AngOfTrvl != nullptr) {
        const double P = LMEvalDerive(p->AngOfTrvl, x);
        p->Ratio = P != 0.0 ? 1.0 / P : p->Ratio;
        p->RatioInv = P;
    }
    st->L.iSteer2q = st->R.iSteer2q = p->Ratio;

    if (p->Torsbar.MapFlag) {
        double n = std::fabs(p->Torsbar.TwistAng);
        n = n < MinTwist ? MinTwist : n > p->Torsbar.TwistAng_max ? p->Torsbar.TwistAng_max : n;
        p->Torsbar.k = LM2DEval(p->Torsbar.Map, std::fabs(Car.Con.v), n) / n;
        p->Torsbar.ik = p->Torsbar.k != 0.0 ? 1.0 / p->Torsbar.k : 0.0;
    }

    Calc_NonUniformAng(p, p->Column.UppAng, p->Column.UppVel, &p->Column.LowAng,
                       &p->Column.LowVel, h);
    const double i = p->Column.iUpp2Low;

    p->PinAng = p->AngOfTrvl != nullptr ? LMEval(p->AngOfTrvl, x) : x * p->RatioInv;
    p->PinVel = xp * p->RatioInv;
    p->DeltaAng = p->Whl.q - p->PinAng;
    p->DeltaAngVel = p->Whl.qp - p->PinVel;

    if (!p->SpringsConst) Pfeffer_Springs(p);
    p->UppTwist = p->Whl.q - p->Column.UppAng;
    p->UppTwistVel = p->Whl.qp - p->Column.UppVel;
    p->Trq_UppSprDamp = p->Upp_d * p->UppTwistVel + p->Upp_k * p->UppTwist;
    p->LowTwist = p->Column.LowAng - p->PinAng;
    p->LowTwistVel = p->Column.LowVel - p->PinVel;
    p->Trq_LowSprDamp = p->Low_d * p->LowTwistVel + p->Low_k * p->LowTwist;

    // Torsion bar, stiffer beyond its twist limit. Its share of the lower deflection goes
    // through the reciprocal, which is 0 when a map gives no torque (no compliance then).
    double phi = atCol ? p->UppTwist : p->Low_k * p->LowTwist * p->Torsbar.ik;
    double tx = 0.0;
    const double lim = p->Torsbar.TwistAng_max;
    if (std::fabs(phi) > lim) {
        tx = (std::fabs(phi) - lim) * (p->Torsbar.k_max - p->Torsbar.k);
        if (phi < 0) tx = -tx;
        phi = phi < 0 ? -lim : lim;
    }
    p->Torsbar.TwistAng = phi;
    p->Torsbar.Trq_Twist = p->Torsbar.k * phi;
    p->Torsbar.Trq_Add = tx;
    if (atCol)
        p->Trq_UppSprDamp += tx;
    else
        p->Trq_LowSprDamp += tx;

    p->TorqSens.Trq_Meas =
        p->TorqSens.Active
            ? (p->Torsbar.Trq_Twist - p->TorqSens.Offset1) * p->TorqSens.Gain + p->TorqSens.Offset2
            : p->Torsbar.Trq_Twist;

    const double t = p->Rack.travel;
    double fStop = 0.0;
    if (x > t)
        fStop = -p->Rack.Stop_k * (x - t) - p->Rack.Stop_d * xp;
    else if (x < -t)
        fStop = -p->Rack.Stop_k * (x + t) - p->Rack.Stop_d * xp;
    p->Rack.Frc_Stop = fStop;

    p->Rack.Frc_FricDamp = dampFric(xp, p->Rack.FricDamp_d, p->Rack.FricDamp_F);
    const double wCol = posMode1 && p->Elec.AssistAtCol == 1 ? p->Column.LowVel : p->Whl.qp;
    p->Col.Trq_FricDamp = dampFric(wCol, p->Col.FricDamp_d, p->Col.FricDamp_M);

    p->Rack.Frc_RubberSleeve =
        p->Rack.RubberSlv ? p->Rack.RubberSlv_k * x + p->Rack.RubberSlv_d * xp : 0.0;

    // Rack stiction, raised by the chamber pressures.
    tESF &rf = p->Rack.Fric;
    const double pSum = p->Hyd.pL + p->Hyd.pR;
    double f = 1.0;
    if (PfefferG.ESFHyst_pDepMode == 1) {
        CalcESF(&rf, xp, x, 0.0, PfefferG.ESFHyst_velDep, PfefferG.ESFHyst_sym);
        f = 1.0 + pSum * rf.cP / (rf.FmaxPos + rf.FmaxNeg + 2.0 * p->Rack.FricDamp_F);
    } else {
        CalcESF(&rf, xp, x, pSum, PfefferG.ESFHyst_velDep, PfefferG.ESFHyst_sym);
    }
    const double rackFricStiff = rf.Fout * f;
    p->Rack.Frc_FricDamp *= f;
    p->Rack.Frc_Fric = rackFricStiff + p->Rack.Frc_FricDamp;

    if (posMode1) {
        if (atCol)
            CalcESF(&p->Col.Fric, p->Column.LowVel, p->Column.LowAng, 0.0, PfefferG.ESFHyst_velDep,
                    PfefferG.ESFHyst_sym);
        else
            CalcESF(&p->Col.Fric, p->Whl.qp, p->Whl.q, 0.0, PfefferG.ESFHyst_velDep,
                    PfefferG.ESFHyst_sym);
    } else {
        CalcESF(&p->Col.Fric, p->Column.UppVel, p->Column.UppAng, 0.0, PfefferG.ESFHyst_velDep,
                PfefferG.ESFHyst_sym);
    }
    if (atCol)
        CalcESF(&p->Torsbar.Fric, p->UppTwistVel, p->UppTwist, 0.0, PfefferG.ESFHyst_velDep,
                PfefferG.ESFHyst_sym);
    else
        CalcESF(&p->Torsbar.Fric, p->LowTwistVel, p->LowTwist, 0.0, PfefferG.ESFHyst_velDep,
                PfefferG.ESFHyst_sym);

    if (p->PAM.Func != nullptr) p->PAM.Func(p, st, h);
    // The rig's dynamic steering without assistance: the assistance runs, none of it acts.
    const bool noAssist = AppStartInfo.ModelCheck != 0 &&
                          Vhcl_MCRigFlag(VhclMCRig_SteerMode) == VhclRigSteer_NoAssist;
    if (noAssist) st->AssistFrc = st->AssistTrqCol = st->AssistTrqPin = 0.0;

    const double fa = noAssist ? 0.0 : st->AssistFrc + st->AssistFrc_Ext;
    const double tCol = noAssist ? 0.0 : st->AssistTrqCol + st->AssistTrqCol_Ext;
    const double tPin = noAssist ? 0.0 : st->AssistTrqPin + st->AssistTrqPin_Ext;
    const double fTb = p->Torsbar.Fric.F, fCol = p->Col.Fric.F;
    const double tU = p->Trq_UppSprDamp + (atCol ? fTb : 0.0);
    const double tL = p->Trq_LowSprDamp + (atCol ? 0.0 : fTb);
    p->Trq_Pinion = tPin + tL;

    double rW;
    if (PfefferG.ESFHyst_posMode != 0)
        rW = atCol ? 0.0 : p->Col.Trq_FricDamp + fCol;
    else
        rW = p->Col.Trq_FricDamp;

    if (st->SteerBy == SteerBy_Angle)
        st->WhlTrq = p->Whl.I * p->Whl.qpp + tU + rW;
    else
        p->Whl.qpp = (st->WhlTrq - tU - rW) * p->Whl.iI;

    if (PfefferG.CompatMode == 0) p->Whl.r = i * i * p->Column.iI_im;
    const double r = p->Whl.r;
    if (PfefferG.ESFHyst_posMode != 0)
        p->Column.UppAcc = atCol ? (tCol + tU - i * (tL + p->Col.Trq_FricDamp + fCol)) * r
                                 : (tCol + tU - i * tL) * r;
    else
        p->Column.UppAcc = (tCol + tU - fCol - i * tL) * r;

    const double a = (p->RatioInv * p->Trq_Pinion + fStop + st->L.Frc + st->R.Frc + fa -
                      p->Rack.Frc_Fric - p->Rack.Frc_RubberSleeve) *
                     im;
    p->Rack.qpp = a;

    // Semi-implicit Euler: velocity first, then position with the new velocity.
    if (st->SteerBy == SteerBy_Torque) {
        p->Whl.qp += p->Whl.qpp * h;
        p->Whl.q += p->Whl.qp * h;
    }
    p->Column.UppVel += p->Column.UppAcc * h;
    p->Column.UppAng += p->Column.UppVel * h;
    if (!Vhcl_MCRigFlag(VhclMCRig_RackLock)) { // the rig's lock holds the rack
        xp += a * h;
        x += xp * h;
    }

    if (st->SteerBy == SteerBy_Torque) {
        st->WhlAng = p->Whl.q;
        st->WhlVel = p->Whl.qp;
        st->WhlAcc = p->Whl.qpp;
    }
    st->L.q = st->R.q = x;
    st->L.qp = st->R.qp = xp;
    st->L.qpp = st->R.qpp = a;
    st->WhlTrqStatic = st->L.Frc * st->L.iSteer2q + st->R.Frc * st->R.iSteer2q;
}

} // namespace

void Pfeffer_Springs(tSteerPfeffer *p)
{
    // The torsion bar is the upper spring when the assistance acts on the column, else one of
    // the three compliances in series below the joint.
    const double sMesh = 1.0 / (p->Mesh_k * p->Ratio * p->Ratio);
    if (p->Elec.AssistAtCol) {
        p->Upp_k = p->Torsbar.k;
        p->Low_k = 1.0 / (p->Hardy_ik + p->Col.ik + sMesh);
    } else {
        p->Upp_k = p->Col.k;
        p->Low_k = 1.0 / (p->Hardy_ik + p->Torsbar.ik + sMesh);
    }
}

void ESF_SetLimits(tESF *e, double fmaxNeg, double fmaxPos)
{
    e->FmaxNeg = fmaxNeg;
    e->FmaxPos = fmaxPos;
    e->iFmaxPos = fmaxPos != 0.0 ? 1.0 / fmaxPos : 0.0;
    e->kFmaxPos = fmaxPos != 0.0 ? e->k / fmaxPos : 0.0;
    e->iFmaxNeg = fmaxNeg != 0.0 ? 1.0 / fmaxNeg : 0.0;
    e->kFmaxNeg = fmaxNeg != 0.0 ? e->k / fmaxNeg : 0.0;
    e->kSym = fmaxPos + fmaxNeg != 0.0 ? 2.0 * e->k / (fmaxPos + fmaxNeg) : 0.0;
}

void CalcESF(tESF *e, double v, double x, double p, int velDep, int sym)
{
    const bool pos = velDep ? v >= 0 : e->F >= 0;
    double fl, il, kl, fo;
    if (pos)
        fl = e->FmaxPos, il = e->iFmaxPos, kl = e->kFmaxPos, fo = e->FmaxNeg;
    else
        fl = e->FmaxNeg, il = e->iFmaxNeg, kl = e->kFmaxNeg, fo = e->FmaxPos;
    if (sym) kl = e->kSym;
    if (kl == 0.0) return;

    const int d = v >= 0 ? 1 : 0;
    if (d != e->dir) {
        e->x0 = x;
        const double lim = 0.99 * (PfefferG.CompatMode ? fl : fo);
        double F = e->F;
        if (F > lim) F = lim;
        if (F < -lim) F = -lim;
        e->m = v >= 0 ? -std::log(1.0 - F * il) / kl : std::log(1.0 + F * il) / kl;
    }
    e->dir = d;
    e->z = x - e->x0 + e->m;
    // Far from the last reversal the element slides at its limit: exp(-38) no longer changes
    // 1 - exp in double, so the same force comes out without the exponential's underflow path.
    const double u = v >= 0 ? -kl * e->z : kl * e->z;
    const double sat = u < -SaturatedExp ? 1.0 : 1.0 - std::exp(u);
    double F = v >= 0 ? fl * sat : -fl * sat;
    if (F > fl) F = fl;
    if (F < -fl) F = -fl;
    e->F = F;
    e->Fout = (1.0 + e->cP * p * 0.5 * il) * F;
}

void Calc_NonUniformAng(tSteerPfeffer *p, double a, double b, double *low, double *lowVel, double h)
{
    const double pi = M_PI;
    const int kind = p->Column.NUAngKind;
    if (kind == NUAng_None) { // the common case, kept free of the half-turn arithmetic
        p->Column.iUpp2Low = 1.0;
        *low = a;
        *lowVel = b;
        return;
    }
    const double q = a / pi;
    const double nHalf = std::trunc(q);
    const double base = nHalf * pi;
    double g = (q - nHalf) * pi;
    if (g < 0) g += pi;
    double i;
    switch (kind) {
    case NUAng_DblCardan: {
        const double th = p->Column.UppAng_off + a;
        const double c = std::cos(th), s = std::sin(th);
        const double T = c != 0.0 ? std::tan(th) : 0.0;
        const double K1 = p->Column.K1, K2 = p->Column.K2, K3 = p->Column.K3;
        double l = std::atan(K1 * T / (K3 * T + K2)) - p->Column.Off + base;
        if (std::fabs(l - a) > pi / 2) l += a - l < 0 ? -pi : pi;
        *low = l;
        i = K1 * K2 / (c * c * (K2 * K2 - K1 * K1 - K3 * K3) + K1 * K1 + K3 * K3 + 2 * K2 * K3 * s * c);
        break;
    }
    case NUAng_User: {
        tNonUniformAngIF io{a, b, 0.0, 0.0};
        if (p->Column.NUAngFunc != nullptr) p->Column.NUAngFunc(&io, h);
        i = io.iUpp2Low;
        *low = io.LowAng;
        break;
    }
    case NUAng_Curve:
        *low = base + LMEval(p->Column.NUAngCurve, g) - (q < 0 ? pi : 0.0);
        i = LMEvalDerive(p->Column.NUAngCurve, g);
        break;
    default:
        *low = a;
        i = 1.0;
        break;
    }
    p->Column.iUpp2Low = i;
    *lowVel = b * i;
}

int Pfeffer_Calc(void *handle, tSteering *st, double dt)
{
    auto *p = static_cast<tSteerPfeffer *>(handle);
    // The rig's kinematic steering: the rack where the wheel's angle puts it through the column,
    // nothing integrated.
    if (AppStartInfo.ModelCheck != 0 &&
        Vhcl_MCRigFlag(VhclMCRig_SteerMode) == VhclRigSteer_Kinematic) {
        Calc_NonUniformAng(p, st->WhlAng, 0.0, &p->Column.LowAng, &p->Column.LowVel, dt);
        if (p->RatioOfAng != nullptr) p->Ratio = LMEval(p->RatioOfAng, p->Column.LowAng);
        st->L.q = st->R.q = travelOfAng(p, p->Column.LowAng);
        st->L.iSteer2q = st->R.iSteer2q = p->Ratio;
        return 0;
    }
    const int n = p->Elec.nSubSteps;
    if (st->SteerBy == SteerBy_None || n <= 0) return 0;
    const double h = dt / n;
    const double im = 1.0 / (p->Rack.mass + st->L.Inert + st->R.Inert);
    for (int k = 0; k < n; k++) {
        subStep(p, st, h, im);
        if (std::fabs(p->Rack.q) > RackImplausible && Car.SimPhase == CarPhase_Sim) {
            LogErrF(EC_Sim,
                    "Steering Pfeffer: rack position too high due to numerial instability "
                    "(please adapt the value for integration substeps OSRate)\n");
            return -1;
        }
    }
    return 0;
}

double Pfeffer_TrqMeas(const tSteerPfeffer *inst)
{
    return inst->TorqSens.Trq_Meas;
}

// Used by the set-up for the start position of the rack.
double Pfeffer_TravelOfAng(const tSteerPfeffer *p, double ang)
{
    return travelOfAng(p, ang);
}
