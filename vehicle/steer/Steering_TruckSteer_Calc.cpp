// Steering kind "TruckSteer", its cycle: the sub-stepped motion of steering wheel, column,
// torsion bar, steering gear, pitman arm and knuckles, the non-uniform column joint, the
// elasto-static frictions, the hydraulic assistance, and the kept state. Runs in the cycle
// thread; allocates nothing, logs nothing.
#include "core/num/LM.h"
#include "core/num/Vec3.h"
#include "core/rt/SimCore.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/steer/Steering_Internal.h"
#include "vehicle/steer/Steering_TruckSteer_Internal.h"

#include <algorithm>
#include <cmath>

namespace {

const double Pi = 3.14159265358979323846;
const double StopStiff = 1e8;          // knuckle end stops [Nm/rad]
const double StopDamp = 1e5;           // [Nm s/rad]
const double TwistMin = 0.00017453292; // smallest twist the torsion-bar map is read at [rad]

double sq(double x)
{
    return x * x;
}

using num::sgn;

// Both knuckle ratios from the characteristic at the pitman-arm angle.
void knuckleRatiosAt(tSteerTruckSteer *t, double arm)
{
    double r[2];
    LMVEval(t->KnucklRatios, arm, r);
    t->iArm2KnucklL = r[0];
    t->iArm2KnucklR = r[1];
    t->rArm2KnucklL = r[0] != 0 ? 1 / r[0] : 0;
    t->rArm2KnucklR = r[1] != 0 ? 1 / r[1] : 0;
}

// Constant friction of a group: +-fm beyond +-posDep of the position, else 0.
double constFric(double fm, double posDep, double x)
{
    return x < -posDep ? -fm : x > posDep ? fm : 0.0;
}

} // namespace

void Calc_NonUniformAng_Truck(tSteerTruckSteer *t, double a, double b, double *low, double *lowVel,
                              double dt)
{
    const double n = a / Pi;
    const double f = std::trunc(n);
    double g = (n - f) * Pi;
    if (g < 0) g += Pi;
    switch (t->JointKind) {
    case TruckJoint_Curve:
        *low = f * Pi + LMEval(t->JointCurve, g) - (n < 0 ? Pi : 0.0);
        t->iUpp2Low = LMEvalDerive(t->JointCurve, g);
        break;
    case TruckJoint_DblCardan: {
        const double sn = std::sin(t->UppAngOff + a), cs = std::cos(t->UppAngOff + a);
        const double tn = cs != 0 ? sn / cs : 0.0;
        double l = std::atan(t->K1 * tn / (tn * t->K3 + t->K2)) - t->JointOff + f * Pi;
        // atan gives the branch within a quarter turn: the one nearest to the upper angle
        if (l - a > Pi / 2)
            l -= Pi;
        else if (a - l > Pi / 2)
            l += Pi;
        *low = l;
        const double K1 = t->K1, K2 = t->K2, K3 = t->K3;
        t->iUpp2Low =
            K1 * K2 /
            (cs * cs * (K2 * K2 - K1 * K1 - K3 * K3) + K1 * K1 + K3 * K3 + 2 * K2 * K3 * sn * cs);
        break;
    }
    case TruckJoint_User: {
        tNonUniformAngIF io{a, b, 0.0, 0.0};
        if (t->JointFunc != nullptr) t->JointFunc(&io, dt);
        t->iUpp2Low = io.iUpp2Low;
        *low = io.LowAng;
        break;
    }
    default:
        *low = a;
        t->iUpp2Low = 1;
        break;
    }
    *lowVel = b * t->iUpp2Low;
}

double CalcESF(tTruckESF *e, double v, double x)
{
    const bool pos = e->F >= 0;
    const double fmax = pos ? e->FmaxPos : e->FmaxNeg;
    const double r = pos ? e->rPos : e->rNeg;
    const double q = pos ? e->qPos : e->qNeg;
    if (q == 0) return e->F;
    const int dir = v >= 0;
    if (dir != e->Dir) { // reversal: the curve starts again from the force reached
        e->x0 = x;
        if (e->F > 0.99 * fmax) e->F = 0.99 * fmax;
        if (e->F < -0.99 * fmax) e->F = -0.99 * fmax;
        e->h = v < 0 ? std::log(1 + e->F * r) / q : -std::log(1 - e->F * r) / q;
        e->Dir = dir;
    }
    e->z = x - e->x0 + e->h;
    double F = v >= 0 ? (1 - std::exp(-q * e->z)) * fmax : -(1 - std::exp(q * e->z)) * fmax;
    if (F > fmax) F = fmax;
    if (F < -fmax) F = -fmax;
    e->F = e->Fout = F;
    return F;
}

void AssistFrcFunc_HPS(tSteerTruckSteer *t, tSteering *st, double)
{
    const double twist = t->TbTwistAng;
    double p;
    switch (t->BoostKind) {
    case TruckBoost_Curve:
        p = LMEval(t->BoostCurve, twist);
        break;
    case TruckBoost_User: // the hook's pressure; 0 without one
        p = t->UserBoost != nullptr ? t->UserBoost(t, twist, t->WhlAng) : 0.0;
        break;
    default: // DVA: the pressure written from outside into Steer.TruckSteer.HPS.Pressure
        p = t->HPSPressure;
        break;
    }
    t->HPSPressure = p;
    st->AssistFrc =
        twist >= 0 ? LM2DEval(t->BoostMap, p, t->WhlAng) : -LM2DEval(t->BoostMap, -p, t->WhlAng);
}

int TruckSteer_Calc(void *instance, tSteering *st, double dt)
{
    auto *t = static_cast<tSteerTruckSteer *>(instance);
    // The rig's kinematic steering: the knuckles where the wheel's angle puts them through the
    // column and the gear, nothing integrated.
    const bool mc = AppStartInfo.ModelCheck != 0;
    if (mc && Vhcl_MCRigFlag(VhclMCRig_SteerMode) == VhclRigSteer_Kinematic) {
        Calc_NonUniformAng_Truck(t, st->WhlAng, 0.0, &t->LowAng, &t->LowVel, dt);
        const double P = t->LowAng * t->ArmPerIn;
        if (t->KnucklKind == 2) knuckleRatiosAt(t, P);
        st->L.q = t->iArm2KnucklL * P;
        st->R.q = P * t->iArm2KnucklR;
        return 0;
    }
    if (st->SteerBy == SteerBy_None) return 0;
    // The rig's dynamic steering without assistance, and its lock of the knuckles.
    const bool noAssist = mc && Vhcl_MCRigFlag(VhclMCRig_SteerMode) == VhclRigSteer_NoAssist;
    const bool locked = Vhcl_MCRigFlag(VhclMCRig_RackLock) != 0;

    const int n = t->nSub;
    const double h = dt / n;
    st->L.iSteer2q = t->iArm2KnucklL * t->ArmPerIn;
    st->R.iSteer2q = t->ArmPerIn * t->iArm2KnucklR;

    for (int i = 0; i < n; i++) {
        // driver's input of the sub-step
        if (st->SteerBy == SteerBy_Angle) {
            if (i == 0) {
                t->WhlAngLast = t->WhlAng;
                t->WhlAng = st->WhlAng;
                t->WhlVel = st->WhlVel;
                t->WhlAcc = st->WhlAcc;
            } else {
                t->WhlAng += (double)i / (n + 1) * (t->WhlAng - t->WhlAngLast);
                t->WhlAngLast = t->WhlAng;
            }
        } else {
            if (i == 0) {
                t->SubTrqLast = t->SubTrq;
                t->SubTrq = st->WhlTrq;
            } else {
                t->SubTrq += (double)i / (n + 1) * (t->SubTrq - t->SubTrqLast);
                t->SubTrqLast = t->SubTrq;
            }
        }

        // pitman arm and gear input from the right knuckle
        t->ArmVel = t->KnVel_R * t->rArm2KnucklR;
        t->ArmAng = t->KnAng_R * t->rArm2KnucklR;
        if (t->GearKind != SteerRatio_Const) {
            t->iPitArm2Steer = LMEvalDerive(t->InOfArm, t->ArmAng);
            t->ArmPerIn = t->iPitArm2Steer != 0 ? 1 / t->iPitArm2Steer : 0.0;
            // The gear input of a non-linear gear is its characteristic's, not the local ratio
            // times the whole arm angle (which would put the gear off the set-up's position).
            t->GearAng = LMEval(t->InOfArm, t->ArmAng);
        } else {
            t->GearAng = t->iPitArm2Steer * t->ArmAng;
        }
        t->GearVel = t->iPitArm2Steer * t->ArmVel;
        if (t->KnucklKind == 2) knuckleRatiosAt(t, t->ArmAng);
        st->L.iSteer2q = t->iArm2KnucklL * t->ArmPerIn;
        st->R.iSteer2q = t->ArmPerIn * t->iArm2KnucklR;

        if (t->TbMapOn) {
            double a = std::fabs(t->TbTwistAng);
            if (a < TwistMin) a = TwistMin;
            if (a > t->TbTwistMax) a = t->TbTwistMax;
            t->TbK = LM2DEval(t->TbMap, std::fabs(Car.Con.v), a) / a;
            t->TbKInv = t->TbK != 0 ? 1 / t->TbK : 0.0;
        }

        Calc_NonUniformAng_Truck(t, t->UppAng, t->UppVel, &t->LowAng, &t->LowVel, h);

        // springs
        t->UppK = t->ColK;
        t->DeltaAngVel = t->WhlVel - t->GearVel;
        const double mesh = t->MeshK * t->ArmPerIn * t->iArm2KnucklR;
        const double meshInv = mesh != 0 ? 1 / mesh : 0.0;
        const double ks = meshInv + t->TbKInv != 0 ? 1 / (meshInv + t->TbKInv) : 0.0;
        t->LowK = ks;
        t->LowSDAng = t->LowAng - t->GearAng;
        t->LowSDVel = t->LowVel - t->GearVel;
        t->TrqLowSprDamp = t->LowD * t->LowSDVel + ks * t->LowSDAng;
        t->DeltaAng = t->WhlAng - t->GearAng;
        double B = ks * t->LowSDAng * t->TbKInv;
        t->UppTwist = t->WhlAng - t->UppAng;
        t->UppTwistVel = t->WhlVel - t->UppVel;
        t->TrqUppSprDamp = t->UppD * t->UppTwistVel + t->ColK * t->UppTwist;
        if (std::fabs(B) > t->TbTwistMax) { // the bar reaches its stop: the stiffer spring acts
            t->TrqLowSprDamp += sgn(B) * (std::fabs(B) - t->TbTwistMax) * (t->TbKMax - t->TbK);
            B = sgn(B) * t->TbTwistMax;
        }
        t->TbTwistAng = B;
        t->TbTrqTwist = B * t->TbK;

        // End stops at the steering lock (inner and outer lock differ per side). A light
        // linkage in long sub-steps would ring up on the stops' stiffness and damping and run
        // away: both are held to what the sub-step integrates stably for the knuckle's mass.
        const double m = t->Mass + st->L.Inert + st->R.Inert;
        const double mL = t->iArm2KnucklL != 0 ? m * sq(t->iArm2KnucklR / t->iArm2KnucklL) : m;
        const double kR = std::min(StopStiff, m / (h * h)), dR = std::min(StopDamp, m / h);
        const double kL = std::min(StopStiff, mL / (h * h)), dL = std::min(StopDamp, mL / h);
        if (t->KnAng_R > t->AngleMin)
            t->TrqBuff_R = -kR * (t->KnAng_R - t->AngleMin) - dR * t->KnVel_R;
        else if (t->KnAng_R < -t->AngleMax)
            t->TrqBuff_R = -kR * (t->KnAng_R + t->AngleMax) - dR * t->KnVel_R;
        else
            t->TrqBuff_R = 0;
        if (t->KnAng_L > t->AngleMax)
            t->TrqBuff_L = -kL * (t->KnAng_L - t->AngleMax) - dL * t->KnVel_L;
        else if (t->KnAng_L < -t->AngleMin)
            t->TrqBuff_L = -kL * (t->KnAng_L + t->AngleMin) - dL * t->KnVel_L;
        else
            t->TrqBuff_L = 0;

        Calc_PseudoTanH(&t->KnDamp_L, t->KnVel_L);
        Calc_PseudoTanH(&t->KnDamp_R, t->KnVel_R);
        Calc_PseudoTanH(&t->ColDamp, t->WhlVel);

        switch ((int)t->KnFricMode) {
        case TruckFric_ESF:
            t->KnTrqFric_R = CalcESF(&t->KnESF_R, t->KnVel_R, t->KnAng_R);
            t->KnTrqFric_L = CalcESF(&t->KnESF_L, t->KnVel_L, t->KnAng_L);
            break;
        case TruckFric_Const:
            t->KnTrqFric_L = constFric(t->KnFM_L, t->KnFMPosDep, t->ArmAng);
            t->KnTrqFric_R = constFric(t->KnFM_R, t->KnFMPosDep, t->ArmAng);
            break;
        default:
            t->KnTrqFric_L = t->KnTrqFric_R = 0;
            break;
        }
        switch ((int)t->ColFricMode) {
        case TruckFric_ESF:
            t->ColTrqFric = CalcESF(&t->ColESF, t->UppVel, t->UppAng);
            break;
        case TruckFric_Const:
            t->ColTrqFric = constFric(t->ColFM, t->ColFMPosDep, t->WhlAng);
            break;
        default:
            t->ColTrqFric = 0;
            break;
        }
        switch ((int)t->TbFricMode) {
        case TruckFric_ESF:
            t->TbTrqFric = CalcESF(&t->TbESF, t->LowSDVel, t->LowSDAng);
            break;
        case TruckFric_Const:
            t->TbTrqFric = constFric(t->TbFM, t->TbFMPosDep, t->UppAng);
            break;
        default:
            t->TbTrqFric = 0;
            break;
        }

        if (t->AssistFunc != nullptr) t->AssistFunc(t, st, h);
        if (noAssist) st->AssistFrc = 0.0;
        const double Ta = st->AssistFrc + st->AssistFrc_Ext;
        t->HPSTrq = Ta;

        const double Tg = t->TrqLowSprDamp + t->TbTrqFric;
        t->GearTrq = Tg;
        t->TrqPitArm = t->iPitArm2Steer * Tg;

        // The lower column's torque reaches the intermediate mass through the joint's ratio
        // (also at rest, where a ratio of velocities would have none).
        t->UppAcc = (t->TrqUppSprDamp - t->ColTrqFric - t->iUpp2Low * Tg) * t->IimInv;

        if (st->SteerBy == SteerBy_Angle)
            st->WhlTrq = t->WhlAcc * t->WhlI + t->TrqUppSprDamp + t->ColDamp.y;
        else
            t->WhlAcc = (t->SubTrq - t->TrqUppSprDamp - t->ColDamp.y) * t->WhlIInv;

        const double P = Ta + t->TrqPitArm;
        const double FL = st->L.Frc - t->KnTrqFric_L - t->KnDamp_L.y + t->TrqBuff_L;
        const double FR = st->R.Frc - t->KnTrqFric_R - t->KnDamp_R.y + t->TrqBuff_R;
        const double pL = t->rArm2KnucklL, pR = t->rArm2KnucklR;
        t->KnAcc_R = (P * pR + FR + (pL != 0 ? FL * pR / pL : 0.0)) / m;
        // The left knuckle moves with the right one through the linkage; a motion of its own
        // by the reciprocal ratios would part the two knuckles whenever their ratios differ.
        t->KnAcc_L = t->iArm2KnucklR != 0 ? t->KnAcc_R * t->iArm2KnucklL / t->iArm2KnucklR : 0.0;
        t->ArmAcc = t->KnAcc_R * pR;

        if (!locked) {
            t->KnVel_L += t->KnAcc_L * h;
            t->KnAng_L += t->KnVel_L * h;
            t->KnVel_R += t->KnAcc_R * h;
            t->KnAng_R += t->KnVel_R * h;
            t->UppVel += t->UppAcc * h;
            t->UppAng += t->UppVel * h;
        }
        if (st->SteerBy != SteerBy_Angle) {
            t->WhlVel += t->WhlAcc * h;
            t->WhlAng += t->WhlVel * h;
            st->WhlAng = t->WhlAng;
            st->WhlVel = t->WhlVel;
            st->WhlAcc = t->WhlAcc;
        }

        st->R.q = t->KnAng_R;
        st->R.qp = t->KnVel_R;
        st->L.q = t->KnAng_L;
        st->L.qp = t->KnVel_L;
        st->L.qpp = t->KnAcc_L;
        st->R.qpp = t->KnAcc_R;
        st->WhlTrqStatic = st->L.Frc * st->L.iSteer2q + st->R.iSteer2q * st->R.Frc;
    }
    return 0;
}

void TruckSteer_SaveState(void *instance)
{
    auto *t = static_cast<tSteerTruckSteer *>(instance);
    for (int i = 0; i < TruckSteer_nSavedInt; i++) t->SavedInt[i] = *t->LiveInt[i];
    for (int i = 0; i < TruckSteer_nSavedDbl; i++) t->SavedDbl[i] = *t->LiveDbl[i];
}

void TruckSteer_LoadState(void *instance)
{
    auto *t = static_cast<tSteerTruckSteer *>(instance);
    for (int i = 0; i < TruckSteer_nSavedInt; i++) *t->LiveInt[i] = t->SavedInt[i];
    for (int i = 0; i < TruckSteer_nSavedDbl; i++) *t->LiveDbl[i] = t->SavedDbl[i];
}
