// Steering kind "GenTorque" of model class 21: a one-mass rack driven by the steering-wheel
// torque, with column assistance, end stops and damping; steered by angle it works backwards
// to the steering-wheel torque that gives the demanded motion. The instance is made at the
// test-run start; its Calc runs in the cycle thread and allocates nothing.
#include "vehicle/steer/Steering.h"

#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/steer/Steering_Internal.h"

#include <cstdlib>

namespace {

const double StopStiff = 1e6; // end-stop stiffness [N/m]
const double StopDamp = 1e4;  // end-stop damping [N s/m]

struct tSteerGenTorque {
    int RatioKind;       // SteerRatio_*
    double q;            // rack position [m]
    double qp;           // its velocity [m/s]
    double qpp;          // its acceleration [m/s^2]
    double Ratio;        // rack travel per steering-wheel radian [m/rad]
    double RatioInv;     // its reciprocal [rad/m]
    tLinMap *AngOfTrvl;  // angle over the travel (ratio tables), or NULL
    tLinMap *TrvlOfAng;  // travel over the angle, or NULL
    tLinMap *RatioOfAng; // local ratio over the angle, or NULL
    double TrvlMin;      // rack travel limits [m]
    double TrvlMax;
    double Mass;                      // steering wheel and rack reduced to the rack [kg]
    double AmplifyM1;                 // column amplification minus 1
    double WhlD;                      // steering-wheel damping [Nm s/rad]
    double RackD;                     // rack damping [N s/m]
    double qSaved, qpSaved, qppSaved; // the state kept by SaveState
};

// key's value, or after a report naming the key its default when it is negative (or, with
// nonZero, not above 0).
double checkedParam(tInfo *inf, const char *key, double def, bool nonZero)
{
    const double v = iGetDblOpt(inf, key, def);
    if (nonZero ? v > 0 : v >= 0) return v;
    iFileError(inf,
               nonZero ? "Steering GenTorque: parameter '%s' must be positive and non zero"
                       : "Steering GenTorque: parameter '%s' must be positive",
               key);
    return def;
}

double travelOf(const tSteerGenTorque *g, double ang)
{
    return g->TrvlOfAng != nullptr ? LMEval(g->TrvlOfAng, ang) : ang * g->Ratio;
}

void GenTorque_Delete(void *instance)
{
    auto *g = static_cast<tSteerGenTorque *>(instance);
    if (g == nullptr) return;
    LMDelete(g->AngOfTrvl);
    LMDelete(g->TrvlOfAng);
    LMDelete(g->RatioOfAng);
    free(g);
}

void *GenTorque_New(tInfo *inf, tSteering_CfgIF *cfg, const char *)
{
    const int nError0 = GetInfoErrorCount() + Log_nError;
    auto *g = static_cast<tSteerGenTorque *>(calloc(1, sizeof(tSteerGenTorque)));
    if (g == nullptr) return nullptr;
    if (getSteerRatio(inf, &g->Ratio, &g->RatioKind, &g->TrvlOfAng, &g->RatioOfAng, &g->AngOfTrvl,
                      cfg->PosSign, "Steering GenTorque") < 0) {
        GenTorque_Delete(g);
        return nullptr;
    }
    g->RatioInv = 1.0 / g->Ratio;
    // A rack without mass would be divided by, a negative travel would swap the end stops and
    // a negative inertia or damping would drive the rack: such values are reported and replaced
    // by their defaults, and the creation fails.
    const double t = checkedParam(inf, "Steering.Rack.travel", 0.08, true);
    g->TrvlMin = -t;
    g->TrvlMax = t;
    g->AmplifyM1 = iGetDblOpt(inf, "Steering.Amplify", 3) - 1.0;
    g->Mass = checkedParam(inf, "Steering.Wheel.I", 0.001, false) / (g->Ratio * g->Ratio) +
              checkedParam(inf, "Steering.Rack.mass", 10, true);
    g->WhlD = checkedParam(inf, "Steering.Wheel.d", 1, false);
    g->RackD = checkedParam(inf, "Steering.Rack.d", 50, false);

    Steering.WhlAng = cfg->Ang;
    Steering.L.q = Steering.R.q = travelOf(g, cfg->Ang);
    cfg->SInputKind = Steering_InAngleAndTorque;
    cfg->PrefByDriver = iGetIntOpt(inf, "Steering.SteerByTorque", 1);
    if (GetInfoErrorCount() + Log_nError != nError0) {
        GenTorque_Delete(g);
        return nullptr;
    }
    return g;
}

int GenTorque_Calc(void *instance, tSteering *st, double dt)
{
    auto *g = static_cast<tSteerGenTorque *>(instance);
    if (g->RatioOfAng != nullptr) {
        g->Ratio = LMEval(g->RatioOfAng, st->WhlAng);
        g->RatioInv = 1.0 / g->Ratio;
    }
    const double r = g->Ratio, ri = g->RatioInv;
    st->L.iSteer2q = st->R.iSteer2q = r;

    // The rack follows the wheel kinematically at rest at the end of the run, and in a model
    // check while the suspension test rig steers kinematically.
    const bool mc = AppStartInfo.ModelCheck != 0;
    if (mc ? Vhcl_MCRigFlag(VhclMCRig_SteerMode) == VhclRigSteer_Kinematic
           : Car.SimPhase == CarPhase_Idle) {
        g->q = travelOf(g, st->WhlAng);
        g->qp = g->qpp = 0.0;
        st->L.q = st->R.q = g->q;
        st->L.qp = st->R.qp = st->L.qpp = st->R.qpp = 0.0;
        return 0;
    }
    if (st->SteerBy == SteerBy_None) return 0;

    const double m = g->Mass + st->L.Inert + st->R.Inert;
    double fStop = 0.0;
    if (g->q < g->TrvlMin)
        fStop = -StopStiff * (g->q - g->TrvlMin) - StopDamp * g->qp;
    else if (g->q > g->TrvlMax)
        fStop = -StopStiff * (g->q - g->TrvlMax) - StopDamp * g->qp;
    st->AssistTrqCol = g->AmplifyM1 * st->WhlTrq;
    const double tCol = st->AssistTrqCol + st->AssistTrqCol_Ext;
    const double tPin = st->AssistTrqPin + st->AssistTrqPin_Ext;
    const double posSign = st->CfgIF != nullptr ? st->CfgIF->PosSign : 1.0;
    const double fAss = (st->AssistFrc + st->AssistFrc_Ext) * posSign;
    const double fWhl = st->L.Frc + st->R.Frc;

    if (st->SteerBy == SteerBy_Torque) {
        g->qpp = ((st->WhlTrq + tCol + tPin - g->WhlD * st->WhlVel) * ri + fWhl + fStop -
                  g->RackD * g->qp + fAss) /
                 m;
        if (!Vhcl_MCRigFlag(VhclMCRig_RackLock)) { // the rig's lock holds the rack
            g->qp += g->qpp * dt;                    // semi-implicit Euler
            g->q += g->qp * dt;
        }
        st->WhlAng = g->AngOfTrvl != nullptr ? LMEval(g->AngOfTrvl, g->q) : ri * g->q;
        st->WhlVel = ri * g->qp;
        st->WhlAcc = ri * g->qpp;
    } else {
        g->q = travelOf(g, st->WhlAng);
        g->qp = r * st->WhlVel;
        g->qpp = r * st->WhlAcc;
        // The steering-wheel torque that gives the demanded motion.
        st->WhlTrq = (m * g->qpp - fAss - fStop - fWhl + g->RackD * g->qp) * r +
                     g->WhlD * st->WhlVel - tCol - tPin;
    }
    st->L.q = st->R.q = g->q;
    st->L.qp = st->R.qp = g->qp;
    st->L.qpp = st->R.qpp = g->qpp;
    st->WhlTrqStatic = st->L.iSteer2q * st->L.Frc + st->R.iSteer2q * st->R.Frc;
    return 0;
}

void GenTorque_SaveState(void *instance)
{
    auto *g = static_cast<tSteerGenTorque *>(instance);
    g->qSaved = g->q;
    g->qpSaved = g->qp;
    g->qppSaved = g->qpp;
}

void GenTorque_LoadState(void *instance)
{
    auto *g = static_cast<tSteerGenTorque *>(instance);
    g->q = g->qSaved;
    g->qp = g->qpSaved;
    g->qpp = g->qppSaved;
}

} // namespace

int Steering_Register_GenTorque(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(GenTorque_New);
    d.Calc = Model_Op(GenTorque_Calc);
    d.Delete = Model_Op(GenTorque_Delete);
    d.SaveState = Model_Op(GenTorque_SaveState);
    d.LoadState = Model_Op(GenTorque_LoadState);
    d.Steer_ParamsChanged = ParamsChanged_IgnoreCheck;
    return steering_RegisterQOR("GenTorque", &d);
}
