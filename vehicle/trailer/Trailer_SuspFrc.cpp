// The trailer's suspension force elements on the car's framework: per wheel spring, damper with
// top mount, buffer, stabilizer and parasitic effects, the external suspension forces and the
// wheel bearings; their set-up and deletion on the test-run start
// thread, and the per-cycle forces, which allocate nothing.
#include "vehicle/trailer/Trailer_Internal.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_Control.h"
#include "vehicle/susp/Susp_FrcElWheel.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// The keys of the vehicle-wide element systems and the suspension controllers, which are not
// built for trailers: a file that asks for one is refused rather than run without it.
const char *const RefusedKeys[] = {"Susp.FrcSystem.Kind",    "Susp.SpringSystem.Kind",
                                   "Susp.DamperSystem.Kind", "Susp.BufferSystem.Kind",
                                   "Susp.StabiSystem.Kind",  "SuspControl.0.Kind",
                                   "SuspControl.1.Kind",     "SuspControl.2.Kind",
                                   "SuspControl.3.Kind",     "SuspControl.4.Kind"};

// The start's substitute characteristics of each wheel, from its own elements (a trailer has
// no element systems); they stand in for the elements before Sim.
void fillStartCondSubst(tTrailerData *td)
{
    auto take = [](unsigned char &on, tSusp_FrcElMap &m, const tSusp_SubstModel &sm) {
        if (!sm.Active) return;
        on = 1;
        init_FrcEl_StartCond(&m, &sm.Spring);
    };
    for (int j = 0; j < td->nWheel; j++) {
        tSusp_FrcElWheel &w = td->FrcElWheel[j];
        tSusp_StartCondSubst &S = w.SC;
        S = tSusp_StartCondSubst{};
        take(S.Spring.Active, S.Spring.m, w.Spring.CfgIF.SubstModel);
        if (td->SuspMod[j].FrcEl.ParasiticStiffPresent)
            take(S.ParStiff.Active, S.ParStiff.m, w.ParStiff.CfgIF.SubstModel);
        take(S.Damper.Active, S.Damper.m, w.Damper.CfgIF.SubstModel);
        const auto &b = w.Buffer.CfgIF.SubstModel;
        if (b.Push.Active) {
            S.Buffer.Active = 1;
            init_FrcEl_StartCond(&S.Buffer.Push, &b.Push.Spring);
            init_FrcEl_StartCond(&S.Buffer.Pull, &b.Pull.Spring);
        }
        if ((j & 1) == 0) take(S.Stabi.Active, S.Stabi.m, w.Stabi.CfgIF.SubstModel);
    }
}

} // namespace

void Trailer_SuspFrc_Delete(tTrailerData *td)
{
    for (tSuspControl &c : td->SuspControl) SuspControl_Delete(&c);
    SuspExtFrcs_Delete(&td->SuspExtFrcs);
    for (int k = 0; k < Trailer_nWheelMax; k++) {
        tSuspMod *m = &td->SuspMod[k];
        if (m->FrcEl.Wheel != nullptr) {
            Susp_Spring_Delete(m);
            Susp_Damper_Delete(m);
            Susp_Buffer_Delete(m);
            Susp_Stabi_Delete(m);
            Susp_ParasiticEffects_Delete(m);
            Susp_TopMount_Delete(m);
        }
        td->FrcElWheel[k] = tSusp_FrcElWheel{};
        m->FrcEl = {};
        m->FrcEl.Wheel = &td->FrcElWheel[k];
        m->Trq_WhlBearing = 0.0;
        td->Bearing[k] = {};
    }
    Susp_SetTrailerWheels(td->TrailerNo, nullptr);
}

int Trailer_SuspFrc_NewPre(tInfo *inf, tTrailerData *td)
{
    Trailer_SuspFrc_Delete(td);
    Susp_SetTrailerWheels(td->TrailerNo, td->SuspMod);
    for (const char *key : RefusedKeys) {
        const char *kind = iGetStrOpt(inf, key, "");
        if (kind[0] != '\0' && strncmp(kind, "NotUsed", 7) != 0 && strcmp(kind, "None") != 0) {
            LogErrF(EC_Init, "Trailer '%s': key '%s': not built for trailers", iGetFilename(inf),
                    key);
            return -1;
        }
    }
    for (int k = 0; k < td->nWheel; k++)
        if (SuspMod_FrcEl_NewPre_Spring(inf, &td->SuspMod[k]) < 0 ||
            SuspMod_FrcEl_NewPre_Stabi(inf, &td->SuspMod[k]) < 0)
            return -1;
    if (SuspExtFrcs_New(inf, &td->SuspExtFrcs, VhclClass_Trailer, td->TrailerNo, td->nWheel) < 0)
        return -1;
    return 0;
}

int Trailer_SuspFrc_NewPost(tInfo *inf, tTrailerData *td)
{
    for (int k = 0; k < td->nWheel; k++) {
        tSuspMod *m = &td->SuspMod[k];
        // Wheel bearings ("<pre>.WhlBearing."): friction torque -|F| Coeff Radius Amplify
        // against the spin, F the wheel's load.
        const std::string b = std::string(SuspMod_SuspPreOfId(m->iTire)) + ".WhlBearing.";
        auto &bg = td->Bearing[k];
        bg.On = iGetIntOpt(inf, (b + "On").c_str(), 0) != 0;
        if (bg.On) {
            bg.Amplify = iGetDblOpt(inf, (b + "Amplify").c_str(), 1.0);
            bg.Coeff = iGetDblOpt(inf, (b + "Coeff").c_str(), 0.003);
            bg.Radius = iGetDblOpt(inf, (b + "Radius").c_str(), 0.03);
        }
        if (SuspMod_FrcEl_NewPost_Parasitics(inf, m) < 0 ||
            SuspMod_FrcEl_NewPost_Buffer(inf, m) < 0 || SuspMod_FrcEl_NewPost_Damper(inf, m) < 0)
            return -1;
    }
    for (int k = 0; k < td->nWheel; k++)
        if (SuspMod_FrcEl_NewPost2nd(inf, &td->SuspMod[k], &td->SuspExtFrcs) < 0) return -1;
    fillStartCondSubst(td);
    return 0;
}

int Trailer_SuspExtFrcs_CalcPre(tTrailerData *td)
{
    tSuspExtFrcs &ef = td->SuspExtFrcs;
    if (!ef.Active) return 1;
    tSuspExtFrcsIF &f = ef.IF;
    for (int j = 0; j < td->nWheel; j++) {
        const auto &e = td->SuspMod[j].FrcEl;
        f.lSpring[j] = e.Spring.l, f.vSpring[j] = e.Spring.v;
        f.lDamp[j] = e.Damp.l - e.TopMnt.l, f.vDamp[j] = e.Damp.v - e.TopMnt.v;
        f.lBuf[j] = e.Buffer.l, f.vBuf[j] = e.Buffer.v;
        f.lStabi[j] = e.Stabi.l, f.vStabi[j] = e.Stabi.v;
        f.FrcSpring[j] = f.FrcDamp[j] = f.FrcBuf[j] = f.FrcStabi[j] = 0.0;
    }
    return 0;
}

int Trailer_SuspExtFrcs_CalcPost(tTrailerData *td, double dt)
{
    tSuspExtFrcs &ef = td->SuspExtFrcs;
    if (!ef.Active) return 1;
    const int rc = SuspExtFrcs_Calc(&ef, dt);
    for (int j = 0; j < td->nWheel; j++) {
        auto &e = td->SuspMod[j].FrcEl;
        e.Spring.Frc_ext = ef.IF.FrcSpring[j];
        e.Damp.Frc_ext = ef.IF.FrcDamp[j];
        e.Buffer.Frc_ext = ef.IF.FrcBuf[j];
        e.Stabi.Frc_ext = ef.IF.FrcStabi[j];
    }
    return rc;
}

int SuspensionForces(tTrailerData *td, int phase, double dt)
{
    const int n = td->nWheel;
    tSuspMod *mods = td->SuspMod;
    // Before the simulation the substitute characteristics of the start stand in.
    const int start = phase < TrailerSP_Sim;
    int rc = 0;
    auto acc = [&rc](int r) {
        if (r < 0) rc = -1;
    };
    for (int j = 0; j < n; j++) acc(SuspMod_FrcEl_Spring_Calc(&mods[j], dt));
    for (int j = 0; j < n; j++) acc(SuspMod_FrcEl_Damper_Calc(&mods[j], dt, start));
    for (int j = 0; j < n; j++) acc(SuspMod_FrcEl_Buffer_Calc(&mods[j], dt));
    for (int j = 0; j + 1 < n; j += 2) acc(SuspAxle_FrcEl_Stabi_Calc(&mods[j], &mods[j + 1], dt));
    for (int j = 0; j < n; j++) acc(SuspMod_FrcEl_ParasiticEffects_Calc(&mods[j], dt));
    for (int j = 0; j < n; j++) {
        tSuspMod &m = mods[j];
        if (start) Susp_FrcEl_SubstModels_Calc(&m);
        SuspMod_FrcEl_Totals(&m);
        if (m.FrcEl.TopMnt.Off) continue;
        const tSusp_FrcElIF &d = td->FrcElWheel[j].Damper.IF;
        acc(SuspMod_FrcEl_DamperTopMount_Calc(&m, dt, start, d.length, d.vel, d.CtrlIn));
    }
    SuspMod_FrcEl_GenFrcs(mods, n);
    for (int j = 0; j < n; j++) {
        tSuspMod &m = mods[j];
        const auto &bg = td->Bearing[j];
        m.Trq_WhlBearing = 0.0;
        if (bg.On) {
            m.Trq_WhlBearing = -std::fabs(m.FrcEl.AxleFrc) * bg.Coeff * bg.Radius * bg.Amplify;
            if (td->WheelAuxRec[j].rotv < 0.0) m.Trq_WhlBearing = -m.Trq_WhlBearing;
        }
    }
    return rc;
}
