// The simple steering kinds of model class 21: "Dummy" leaves the steering to the framework's
// input step; "GenAngle" (also "Classic") maps the steering-wheel angle kinematically onto the
// rack through the steering ratio. Instances are made at the test-run start; the Calcs run in
// the cycle thread, allocate nothing and log only the first refused torque demand.
#include "vehicle/steer/Steering.h"

#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/steer/Steering_Internal.h"

#include <cstdlib>

namespace {

// ---- Dummy ----

// The kind keeps no data: one static block serves as every instance's non-NULL handle.
struct {
    int unused;
} Dummy;

void *Dummy_New(tInfo *, tSteering_CfgIF *, const char *)
{
    return &Dummy;
}

int Dummy_Calc(void *, tSteering *, double)
{
    return 0;
}

// ---- GenAngle ----

struct tSteerGenAngle {
    int RatioKind;       // SteerRatio_*
    double Ratio;        // rack travel per steering-wheel radian, signed by PosSign [m/rad]
    int Warned;          // the torque demand was reported
    tLinMap *TrvlOfAng;  // rack travel over the steering-wheel angle (ratio tables), or NULL
    tLinMap *RatioOfAng; // local ratio over the angle, or NULL
    tLinMap *AngOfTrvl;  // angle over the travel, or NULL
};

void Steer_GenAngle_Delete(void *instance)
{
    auto *g = static_cast<tSteerGenAngle *>(instance);
    if (g == nullptr) return;
    LMDelete(g->TrvlOfAng);
    LMDelete(g->RatioOfAng);
    LMDelete(g->AngOfTrvl);
    free(g);
}

void *Steer_GenAngle_New(tInfo *inf, tSteering_CfgIF *cfg, const char *)
{
    const int nError0 = GetInfoErrorCount() + Log_nError;
    auto *g = static_cast<tSteerGenAngle *>(calloc(1, sizeof(tSteerGenAngle)));
    if (g == nullptr) return nullptr;
    const int rc = getSteerRatio(inf, &g->Ratio, &g->RatioKind, &g->TrvlOfAng, &g->RatioOfAng,
                                 &g->AngOfTrvl, cfg->PosSign, "Steering GenAngle");
    if (rc < 0 || GetInfoErrorCount() + Log_nError != nError0) {
        Steer_GenAngle_Delete(g);
        return nullptr;
    }
    Steering.WhlAng = cfg->Ang;
    Steering.L.iSteer2q = Steering.R.iSteer2q = g->Ratio;
    Steering.L.q = Steering.R.q = cfg->Ang * g->Ratio;
    cfg->SInputKind = Steering_InAngle;
    cfg->PrefByDriver = Steering_InAngle;
    return g;
}

int Steer_GenAngle_Calc(void *instance, tSteering *st, double)
{
    auto *g = static_cast<tSteerGenAngle *>(instance);
    if (st->SteerBy == SteerBy_None) return 0;
    if (st->SteerBy != SteerBy_Angle) {
        if (!g->Warned) LogErrF(EC_General, "Steering System only supports SteerBy_Angle maneuver");
        g->Warned = 1;
        return -1;
    }
    if (g->TrvlOfAng != nullptr && g->RatioOfAng != nullptr) {
        st->L.q = LMEval(g->TrvlOfAng, st->WhlAng);
        g->Ratio = LMEval(g->RatioOfAng, st->WhlAng);
    } else {
        st->L.q = g->Ratio * st->WhlAng;
    }
    st->L.iSteer2q = st->R.iSteer2q = g->Ratio;
    st->R.q = st->L.q;
    st->L.qp = st->R.qp = g->Ratio * st->WhlVel;
    st->L.qpp = st->R.qpp = g->Ratio * st->WhlAcc;
    st->WhlTrqStatic = g->Ratio * (st->L.Frc + st->R.Frc);
    st->WhlTrq = -st->WhlTrqStatic;
    return 0;
}

} // namespace

int Steering_Register_Dummy(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(Dummy_New);
    d.Calc = Model_Op(Dummy_Calc);
    d.Steer_ParamsChanged = ParamsChanged_IgnoreCheck;
    return steering_RegisterQOR("Dummy", &d);
}

int Steering_Register_GenAngle(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(Steer_GenAngle_New);
    d.Calc = Model_Op(Steer_GenAngle_Calc);
    d.Delete = Model_Op(Steer_GenAngle_Delete);
    d.Steer_ParamsChanged = ParamsChanged_IgnoreCheck;
    steering_RegisterQOR("Classic", &d);
    return steering_RegisterQOR("GenAngle", &d);
}
