// Kinematics kind "FourLinkModExtend" (class 54), its sub-step: the force elements and the
// bushings at the points of the kinematics, then the explicit equations of
// vehicle/generated/FourLinkModExtend_MV_IF.h and their update. Cycle thread; allocates nothing.
#include "vehicle/susp/Susp_KnC_FourLinkModExtend.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/generated/FourLinkModExtend_MV_IF.h"
#include "vehicle/susp/SuspMBS_Utils.h"
#include "vehicle/susp/Susp_FrcEl.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"

#include <cmath>
#include <cstring>

namespace {

using tRec = tSuspFLMX;

tFLMXHalf &half(tRec *m, int side)
{
    return side == 0 ? m->L : m->R;
}

// Springs, dampers with buffers and the stabilizer: lengths and lines from the kinematics,
// forces from the interface in Simulate (else the springs' and the stabilizer's own laws, the
// damper and buffer keeping their last values), the loads on the lower mounts that the
// switches name.
void forceElements(tRec *m, const tSuspKnC_IF *L, const tSuspKnC_IF *R)
{
    const tSuspKnC_IF *sif[2] = {L, R};
    double arm[2];
    for (int s = 0; s < 2; s++) {
        tFLMXHalf &h = half(m, s);
        const tMBSMarker &sLow = m->SpringFrcOnWC ? h.WC.Carrier2Spring : h.WishLow2Spring;
        const tMBSMarker &dLow = m->DamperFrcOnWC ? h.WC.Carrier2Damper : h.WishLow2Damper;
        MBSFrame_ForceLine(sLow, h.Vhcl2Spring, &h.lSpring, h.eSpring);
        MBSFrame_ForceLine(dLow, h.Vhcl2Damper, &h.lDamp, h.eDamp);
        h.StabiDisp = h.Lever * std::sin(h.StbBar.r_y);
        arm[s] = h.Lever * std::cos(h.StbBar.r_y);
    }
    double stabi = 0;
    if (SimCore.State == SCState_Simulate) {
        for (int s = 0; s < 2; s++) {
            tFLMXHalf &h = half(m, s);
            h.FrcSpring = sif[s]->FrcSpring;
            h.FrcDamp = sif[s]->FrcDamp;
            h.FrcBuf = sif[s]->FrcBuf;
        }
        stabi = L->FrcStabi;
    } else {
        double fL = 0, fR = 0, sR = 0;
        Susp_FrcSpring_Calc(m->SuspNo, m->SuspNo + 1, m->L.lSpring, m->R.lSpring, 0, &fL, &fR);
        m->L.FrcSpring = fL;
        m->R.FrcSpring = fR;
        Susp_FrcStabi_Calc(m->SuspNo, m->L.StabiDisp, m->R.StabiDisp, 0, &stabi, &sR);
    }
    m->Trq_y = stabi * arm[0];
    for (int s = 0; s < 2; s++) {
        tFLMXHalf &h = half(m, s);
        double *spring = m->SpringFrcOnWC ? h.FrcSpringWC : h.FrcSpringWL;
        double *damp = m->DamperFrcOnWC ? h.FrcDampWC : h.FrcDampWL;
        for (int k = 0; k < 3; k++) {
            h.FrcSpringWC[k] = h.FrcSpringWL[k] = h.FrcDampWC[k] = h.FrcDampWL[k] = 0;
            spring[k] = -h.FrcSpring * h.eSpring[k];
        }
        for (int k = 0; k < 3; k++) damp[k] = -(h.FrcDamp + h.FrcBuf) * h.eDamp[k];
    }
}

// The bushings in the order of the sub-step (the body that carries the axes first), then each
// side's link bushing on its mount, whose load the link takes reversed.
void bushings(tRec *m, double h)
{
    auto calc = [&](tBushing &b, const tMBSMarker &e1, const tMBSMarker &e2) {
        Bushing_Calc(&b, &e1, &e2, h);
    };
    for (tFLMXHalf *s : {&m->L, &m->R}) calc(s->BushWishLow, s->WC.Carrier2WishLow, s->WishLow.Link2Carrier);
    for (tFLMXHalf *s : {&m->L, &m->R}) calc(s->BushTrlArm, s->WC.Carrier2TrlArm, s->TrlArm.Link2Carrier);
    for (tFLMXHalf *s : {&m->L, &m->R}) calc(s->BushStrRod, s->WC.Carrier2StrRod, s->StrRod.Link2Carrier);
    for (tFLMXHalf *s : {&m->L, &m->R}) calc(s->BushWishLowSub, s->WishLow.Link2Vhcl, s->Sub2WishLow);
    for (tFLMXHalf *s : {&m->L, &m->R}) calc(s->BushWishUppF, s->WishUpp.WishUpp2VhclF, s->Sub2WishUppF);
    for (tFLMXHalf *s : {&m->L, &m->R}) calc(s->BushWishUppR, s->WishUpp.WishUpp2VhclR, s->Sub2WishUppR);
    for (tFLMXHalf *s : {&m->L, &m->R}) calc(s->BushStrRodSub, s->StrRod.Link2Vhcl, s->Sub2StrRod);
    for (tFLMXHalf *s : {&m->L, &m->R}) calc(s->BushTrlArmSub, s->TrlArm.Link2Vhcl, s->Sub2TrlArm);
    calc(m->L.BushSubF, m->L.Sub2VhclF, m->L.Vhcl2SubF);
    calc(m->R.BushSubF, m->R.Sub2VhclF, m->R.Vhcl2SubF);
    calc(m->L.BushSubR, m->L.Sub2VhclR, m->L.Vhcl2SubR);
    calc(m->R.BushSubR, m->R.Sub2VhclR, m->R.Vhcl2SubR);
    for (tFLMXHalf *s : {&m->L, &m->R}) {
        const tMBSMarker *mount[3] = {&s->WishLow2StLink, &s->WC.Carrier2StLink,
                                      &s->WishUpp.WishUpp2StLink};
        for (tFLMXLoad &l : s->StLinkMount)
            for (int k = 0; k < 3; k++) l.Frc[k] = l.Trq[k] = 0;
        for (int k = 0; k < 3; k++) s->StLinkLoad.Frc[k] = s->StLinkLoad.Trq[k] = 0;
        if (s->StLinkOn < 0 || s->StLinkOn > 2) continue;
        calc(s->BushStLink, s->StbLink.StLink, *mount[s->StLinkOn]);
        tFLMXLoad &on = s->StLinkMount[s->StLinkOn];
        for (int k = 0; k < 3; k++) {
            on.Frc[k] = s->BushStLink.Frc_0[k];
            on.Trq[k] = s->BushStLink.Trq_0[k];
            s->StLinkLoad.Frc[k] = -s->BushStLink.Frc_0[k];
            s->StLinkLoad.Trq[k] = -s->BushStLink.Trq_0[k];
        }
    }
}

} // namespace

int FourLinkModExtend_ReadModes(tInfo *inf, tSuspFLMX *m, double dt)
{
    m->CalcMode = MBSFrame_CalcModeOf(iGetStrOpt(inf, "CalcMode", "Dyn"));
    const char *integ = iGetStrOpt(inf, "Integrator", "EE");
    if (integ == nullptr || strcmp(integ, "EE") != 0) {
        LogErrF(EC_Init, "Integrator %s is not supported for %s model", integ ? integ : "",
                "FourLinkModExtend");
        return -1;
    }
    m->Integrator = 0;
    if (DynOSRate_New(inf, "", &m->OSRate, 1, FourLinkModExtend_nQ, 3) < 0) return -1;
    m->OSRate.OSRate = MBSFrame_SubStepCount(m->OSRate.OSRate, dt);
    return 0;
}

int FourLinkModExtend_CheckBodies(const tSuspFLMX *m)
{
    const struct {
        const char *name;
        const tBdy *b;
    } bodies[] = {{"Subframe", &m->Subfrm.Bdy},     {"CarrierL", &m->L.WC.Bdy},
                  {"CarrierR", &m->R.WC.Bdy},       {"WishLowL", &m->L.WishLow.Bdy},
                  {"WishLowR", &m->R.WishLow.Bdy},  {"WishUppL", &m->L.WishUpp.Bdy},
                  {"WishUppR", &m->R.WishUpp.Bdy},  {"TrailArmL", &m->L.TrlArm.Bdy},
                  {"TrailArmR", &m->R.TrlArm.Bdy},  {"SteerRodL", &m->L.StrRod.Bdy},
                  {"SteerRodR", &m->R.StrRod.Bdy},  {"StabiBar", &m->L.StbBar.Bdy},
                  {"StabiLinkL", &m->L.StbLink.Bdy}, {"StabiLinkR", &m->R.StbLink.Bdy}};
    for (const auto &b : bodies)
        if (!(b.b->mass > 0)) {
            LogErrF(EC_Init, "FourLinkModExtend model: the body '%s' has no mass", b.name);
            return -1;
        }
    return 0;
}

void FourLinkModExtend_Calc_Step(tSuspFLMX *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h,
                                 int last)
{
    MBSFrame_TakeLoads(m, L, R);
    Susp_FourLinkModExtend_MV_Kin_Calc(m);
    forceElements(m, L, R);
    for (int s = 0; s < 2; s++) Plunger_Calc(&m->Plung[s], &m->Side[s].Wheel2Plung);
    bushings(m, h);
    Susp_FourLinkModExtend_MV_Dyn_Calc(m);
    // Every acceleration is looked at before the update: one group's not-a-number leaves the
    // others and b(0) finite, and integrated it would spoil the state a sub-step later.
    if (FourLinkModExtend_AccelFinite(m))
        FourLinkModExtend_Integrate(m, h);
    else
        LogErrF(EC_Sim, "Model instability detected at T=%g", SimCore.Time);
    if (!last) return;
    tSuspKnC_IF *sif[2] = {L, R};
    for (int s = 0; s < 2; s++) {
        const tMBSSide &sd = m->Side[s];
        const tFLMXHalf &hf = half(m, s);
        double *K = sif[s]->Kin;
        for (int i = 0; i < 3; i++) K[SuspKin_tx + i] = sd.t_0[i] - sd.Wheel.pos[i];
        MBSFrame_WheelAngles(sd.Tr2Fr0, K + SuspKin_rx);
        K[SuspKin_lSpring] = hf.lSpring;
        K[SuspKin_lDamp] = hf.lDamp;
        K[SuspKin_lBuf] = hf.lDamp;
        K[SuspKin_lStabi] = hf.StabiDisp;
        m->Side[s].tz_RefWheel2WishLow = sd.t_0[2] - hf.BushWishLowSub.pos[2];
    }
}
