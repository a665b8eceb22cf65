// The trailer's suspension on the car's framework: controllers, the vehicle-wide element
// systems, per wheel spring, damper with top mount, buffer, stabilizer and parasitic effects where
// no system takes them over, external forces and wheel bearings. Set-up and deletion on the
// test-run start thread; the per-cycle forces allocate nothing.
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

// The start's substitute characteristics of each wheel, from the instance that computes each
// force (the force system where it includes the type, else the type's system, else the wheel's
// own element); they stand in for the elements before Sim.
void fillStartCondSubst(tTrailerData *td)
{
    // The Included flags count only together with an active force system, so every choice below
    // tests fsOn along with the flag.
    const bool fsOn = td->FrcSystem.Bufs.Active;
    const tSusp_FrcSystemCfgIF &fc = td->FrcSystem.CfgIF;
    // A source that is null or not active leaves its slot as the reset of S left it, switched off.
    // Otherwise the characteristic is built from the model's Spring member, whichever element type
    // it stands for.
    auto take = [](unsigned char &on, tSusp_FrcElMap &m, const tSusp_SubstModel *sm) {
        if (sm == nullptr || !sm->Active) return;
        on = 1;
        init_FrcEl_StartCond(&m, &sm->Spring);
    };
    for (int j = 0; j < td->nWheel; j++) {
        tSusp_FrcElWheel &w = td->FrcElWheel[j];
        tSusp_StartCondSubst &S = w.SC;
        // Cleared first, because take only ever switches a slot on: without this a substitute from
        // an earlier set-up would stay active.
        S = tSusp_StartCondSubst{};
        take(S.Spring.Active, S.Spring.m,
             fsOn && fc.SpringIncluded         ? &fc.SubstSpring[j]
             : td->SpringSystem.Bufs.Active    ? &td->SpringSystem.CfgIF.SubstModel[j]
                                               : &w.Spring.CfgIF.SubstModel);
        // Parasitic stiffness has no vehicle-wide system, so the choice is between the force
        // system and the wheel's own element. A wheel without one passes null and its slot stays
        // off.
        take(S.ParStiff.Active, S.ParStiff.m,
             fsOn && fc.ParasiticsIncluded              ? &fc.SubstParasiticStiff[j]
             : td->SuspMod[j].FrcEl.ParasiticStiffPresent ? &w.ParStiff.CfgIF.SubstModel
                                                          : nullptr);
        take(S.Damper.Active, S.Damper.m,
             fsOn && fc.DamperIncluded         ? &fc.SubstDamper[j]
             : td->DamperSystem.Bufs.Active    ? &td->DamperSystem.CfgIF.SubstModel[j]
                                               : &w.Damper.CfgIF.SubstModel);
        // Both pointers start at the force system's models and are redirected below when it does
        // not compute the buffers.
        const tSusp_SubstModel *bPush = &fc.SubstBufferPush[j], *bPull = &fc.SubstBufferPull[j];
        if (!(fsOn && fc.BufferIncluded)) {
            const bool sys = td->BufferSystem.Bufs.Active;
            bPush = sys ? &td->BufferSystem.CfgIF.SubstModelPush[j] : &w.Buffer.CfgIF.SubstModel.Push;
            bPull = sys ? &td->BufferSystem.CfgIF.SubstModelPull[j] : &w.Buffer.CfgIF.SubstModel.Pull;
        }
        // The push side's Active flag decides for both directions; the pull characteristic is
        // taken along with it.
        if (bPush->Active) {
            S.Buffer.Active = 1;
            init_FrcEl_StartCond(&S.Buffer.Push, &bPush->Spring);
            init_FrcEl_StartCond(&S.Buffer.Pull, &bPull->Spring);
        }
        // A stabilizer belongs to an axle, so its substitute is kept at the axle's even wheel: j =
        // 2 reads entry 1 of the system's array. The slot of an odd wheel stays off.
        if ((j & 1) == 0)
            take(S.Stabi.Active, S.Stabi.m,
                 fsOn && fc.StabiIncluded       ? &fc.SubstStabi[j / 2]
                 : td->StabiSystem.Bufs.Active  ? &td->StabiSystem.CfgIF.SubstModel[j / 2]
                                                : &w.Stabi.CfgIF.SubstModel);
    }
}

// The systems as the framework finds them for this trailer.
tSusp_VhclSystems systemsOf(tTrailerData *td)
{
    // These are pointers into the trailer's own record, so they hold only as long as td stays
    // where it is.
    return {&td->FrcSystem, &td->SpringSystem, &td->DamperSystem, &td->BufferSystem,
            &td->StabiSystem};
}

} // namespace

// Serves as deletion and also as the reset at the head of Trailer_SuspFrc_NewPre, so it has to
// leave the records ready for a new set-up. The loop runs to Trailer_nWheelMax, not nWheel, and so
// also clears wheels that the present trailer does not use.
void Trailer_SuspFrc_Delete(tTrailerData *td)
{
    for (tSuspControl &c : td->SuspControl) SuspControl_Delete(&c);
    Susp_FrcSystem_Delete(&td->FrcSystem);
    Susp_SpringSystem_Delete(&td->SpringSystem);
    Susp_DamperSystem_Delete(&td->DamperSystem);
    Susp_BufferSystem_Delete(&td->BufferSystem);
    Susp_StabiSystem_Delete(&td->StabiSystem);
    SuspExtFrcs_Delete(&td->SuspExtFrcs);
    for (int k = 0; k < Trailer_nWheelMax; k++) {
        tSuspMod *m = &td->SuspMod[k];
        // A module not yet linked to its wheel record has no elements to release. The first pass
        // sets the link below, so later calls do enter this branch.
        if (m->FrcEl.Wheel != nullptr) {
            Susp_Spring_Delete(m);
            Susp_Damper_Delete(m);
            Susp_Buffer_Delete(m);
            Susp_Stabi_Delete(m);
            Susp_ParasiticEffects_Delete(m);
            Susp_TopMount_Delete(m);
        }
        // The order matters: the element deletes above still get the filled FrcEl, and clearing
        // FrcEl wipes its Wheel pointer too, so the link can be set only afterwards.
        td->FrcElWheel[k] = tSusp_FrcElWheel{};
        m->FrcEl = {};
        m->FrcEl.Wheel = &td->FrcElWheel[k];
        m->Trq_WhlBearing = 0.0;
        td->Bearing[k] = {};
    }
    // The framework is told to forget the wheels and systems of this trailer number, so that it
    // does not go on using those of a deleted trailer.
    Susp_SetTrailerWheels(td->TrailerNo, nullptr);
    Susp_SetTrailerSystems(td->TrailerNo, nullptr, 0);
    if (td->TrailerNo >= 0 && td->TrailerNo < Trailer_nMax)
        SuspControl_TrailerAy[td->TrailerNo] = nullptr;
}

// Gives null for a wheel the trailer does not have. The index is checked against the wheel count
// and against the array size.
double *trailer_SpringStartParam(tTrailerData *td, int k)
{
    if (k < 0 || k >= td->nWheel || k >= Trailer_nWheelMax) return nullptr;
    return Susp_SpringStartParam(systemsOf(td), td->FrcElWheel[k], k);
}

// First half of the force set-up, run by Trailer_Susp_New before the axles' kinematics:
// controllers, force system, springs, stabilizers and external forces. Dampers, buffers and
// parasitics follow in Trailer_SuspFrc_NewPost. A failure returns -1 at once and leaves what was
// already made to the next Trailer_SuspFrc_Delete.
int Trailer_SuspFrc_NewPre(tInfo *inf, tTrailerData *td)
{
    // Must come before the registrations below, since it withdraws them; it also lets the set-up
    // be run again on the same record.
    Trailer_SuspFrc_Delete(td);
    Susp_SetTrailerWheels(td->TrailerNo, td->SuspMod);
    const tSusp_VhclSystems sys = systemsOf(td);
    Susp_SetTrailerSystems(td->TrailerNo, &sys, td->nWheel);
    const int no = td->TrailerNo, n = td->nWheel;
    tSuspMod *mods = td->SuspMod;
    // The body's lateral acceleration, which an air-suspension control reads.
    if (no >= 0 && no < Trailer_nMax && Trailer_List[no] != nullptr)
        SuspControl_TrailerAy[no] = &Trailer_List[no]->a_1[1];
    // Suspension controllers: the element types connected to them, then the five slots.
    ConFrcEl2SuspCtrl(inf, td->SuspControl);
    for (int c = 0; c < Trailer_nSuspCtrl; c++) {
        td->SuspControl[c].CtrlNo = c;
        if (SuspControl_New(inf, &td->SuspControl[c], VhclClass_Trailer, no) < 0) return -1;
    }
    // Force system, springs and stabilizers: a type the force system does not take over is
    // computed by its system when that is active, else per wheel (stabilizers per axle).
    if (Susp_FrcEl_NewPre_FrcSystem(inf, &td->FrcSystem, mods, VhclClass_Trailer, no, n) < 0)
        return -1;
    // Valid only from here on, after the force system's own set-up has run.
    const bool fsOn = td->FrcSystem.Bufs.Active;
    const tSusp_FrcSystemCfgIF &fc = td->FrcSystem.CfgIF;
    if (!(fsOn && fc.SpringIncluded)) {
        if (Susp_FrcEl_NewPre_SpringSystem(inf, &td->SpringSystem, mods, VhclClass_Trailer, no, n) < 0)
            return -1;
        // The system's state is part of the loop condition: when the call above made it active,
        // the loop ends before the first wheel and no single springs are set up. The same pattern
        // serves the other element types.
        for (int k = 0; k < n && !td->SpringSystem.Bufs.Active; k++)
            if (SuspMod_FrcEl_NewPre_Spring(inf, &mods[k]) < 0) return -1;
    }
    if (!(fsOn && fc.StabiIncluded)) {
        if (Susp_FrcEl_NewPre_StabiSystem(inf, &td->StabiSystem, mods, VhclClass_Trailer, no, n) < 0)
            return -1;
        // Set up for each wheel, although SuspensionForces later computes the stabilizers by pairs
        // of wheels.
        for (int k = 0; k < n && !td->StabiSystem.Bufs.Active; k++)
            if (SuspMod_FrcEl_NewPre_Stabi(inf, &mods[k]) < 0) return -1;
    }
    if (SuspExtFrcs_New(inf, &td->SuspExtFrcs, VhclClass_Trailer, no, n) < 0) return -1;
    return 0;
}

// Second half of the force set-up, run once the axles' kinematics have had their first
// computation. It relies on Trailer_SuspFrc_NewPre having settled which types the force system
// includes.
int Trailer_SuspFrc_NewPost(tInfo *inf, tTrailerData *td)
{
    for (int k = 0; k < td->nWheel; k++) {
        tSuspMod *m = &td->SuspMod[k];
        // Wheel bearings ("<pre>.WhlBearing."): friction torque -|F| Coeff Radius Amplify
        // against the spin, F the wheel's load.
        const std::string b = std::string(SuspMod_SuspPreOfId(m->iTire)) + ".WhlBearing.";
        auto &bg = td->Bearing[k];
        // Friction is off unless the key asks for it; the other keys are then not read, and the
        // values stay as the reset cleared them.
        bg.On = iGetIntOpt(inf, (b + "On").c_str(), 0) != 0;
        if (bg.On) {
            bg.Amplify = iGetDblOpt(inf, (b + "Amplify").c_str(), 1.0);
            bg.Coeff = iGetDblOpt(inf, (b + "Coeff").c_str(), 0.003);
            bg.Radius = iGetDblOpt(inf, (b + "Radius").c_str(), 0.03);
        }
    }
    const int no = td->TrailerNo, n = td->nWheel;
    tSuspMod *mods = td->SuspMod;
    const bool fsOn = td->FrcSystem.Bufs.Active;
    const tSusp_FrcSystemCfgIF &fc = td->FrcSystem.CfgIF;
    if (!(fsOn && fc.ParasiticsIncluded))
        for (int k = 0; k < n; k++)
            if (SuspMod_FrcEl_NewPost_Parasitics(inf, &mods[k]) < 0) return -1;
    if (!(fsOn && fc.BufferIncluded)) {
        if (Susp_FrcEl_NewPost_BufferSystem(inf, &td->BufferSystem, mods, VhclClass_Trailer, no, n) < 0)
            return -1;
        for (int k = 0; k < n && !td->BufferSystem.Bufs.Active; k++)
            if (SuspMod_FrcEl_NewPost_Buffer(inf, &mods[k]) < 0) return -1;
    }
    if (!(fsOn && fc.DamperIncluded)) {
        if (Susp_FrcEl_NewPost_DamperSystem(inf, &td->DamperSystem, mods, VhclClass_Trailer, no, n) < 0)
            return -1;
        for (int k = 0; k < n && !td->DamperSystem.Bufs.Active; k++)
            if (SuspMod_FrcEl_NewPost_Damper(inf, &mods[k]) < 0) return -1;
    }
    // A pass of its own over the wheels, after the elements and systems of all of them are set up,
    // and with the external forces made in the first half.
    for (int k = 0; k < td->nWheel; k++)
        if (SuspMod_FrcEl_NewPost2nd(inf, &td->SuspMod[k], &td->SuspExtFrcs) < 0) return -1;
    // Comes last because it picks each source by the systems' Active flags and reads their
    // substitute models, which the steps above settle.
    fillStartCondSubst(td);
    return 0;
}

// Hands the elements' lengths and speeds to the external forces' interface. Returns 1 when there
// are none, else 0.
int Trailer_SuspExtFrcs_CalcPre(tTrailerData *td)
{
    tSuspExtFrcs &ef = td->SuspExtFrcs;
    if (!ef.Active) return 1;
    tSuspExtFrcsIF &f = ef.IF;
    for (int j = 0; j < td->nWheel; j++) {
        const auto &e = td->SuspMod[j].FrcEl;
        f.lSpring[j] = e.Spring.l, f.vSpring[j] = e.Spring.v;
        // The damper's share alone: the top mount's part is taken off the total. With l = 0.40 and
        // a mount of 0.02 the interface gets 0.38.
        f.lDamp[j] = e.Damp.l - e.TopMnt.l, f.vDamp[j] = e.Damp.v - e.TopMnt.v;
        f.lBuf[j] = e.Buffer.l, f.vBuf[j] = e.Buffer.v;
        f.lStabi[j] = e.Stabi.l, f.vStabi[j] = e.Stabi.v;
        // Zeroed each time, so a force that nobody writes before Trailer_SuspExtFrcs_CalcPost
        // counts as none instead of repeating the last one.
        f.FrcSpring[j] = f.FrcDamp[j] = f.FrcBuf[j] = f.FrcStabi[j] = 0.0;
    }
    return 0;
}

// Computes the external forces from the inputs Trailer_SuspExtFrcs_CalcPre has laid out, so it has
// to follow that call. Returns 1 when there are none, else the result of the computation.
int Trailer_SuspExtFrcs_CalcPost(tTrailerData *td, double dt)
{
    tSuspExtFrcs &ef = td->SuspExtFrcs;
    if (!ef.Active) return 1;
    const int rc = SuspExtFrcs_Calc(&ef, dt);
    // The forces are copied to the elements even when the computation reported a failure.
    for (int j = 0; j < td->nWheel; j++) {
        auto &e = td->SuspMod[j].FrcEl;
        e.Spring.Frc_ext = ef.IF.FrcSpring[j];
        e.Damp.Frc_ext = ef.IF.FrcDamp[j];
        e.Buffer.Frc_ext = ef.IF.FrcBuf[j];
        e.Stabi.Frc_ext = ef.IF.FrcStabi[j];
    }
    return rc;
}

// All suspension forces of one cycle, in a fixed order: controllers, force system, remaining
// element types, totals and top mounts, generalized forces, bearing friction, joint torques. It
// reads the element lengths and speeds of the cycle, so the kinematics must have run before.
int SuspensionForces(tTrailerData *td, int phase, double dt)
{
    const int n = td->nWheel;
    tSuspMod *mods = td->SuspMod;
    // Before the simulation the substitute characteristics of the start stand in.
    const int start = phase < TrailerSP_Sim;
    int rc = 0;
    // A failure is remembered but does not stop the cycle: the remaining forces are still
    // computed, and the caller gets -1 at the end.
    auto acc = [&rc](int r) {
        if (r < 0) rc = -1;
    };
    // The controllers from Sim on, each seeing the trailer body's motion.
    const tSuspControl_Vhcl v = {&td->FrcSystem,   &td->SpringSystem, &td->DamperSystem,
                                 &td->BufferSystem, &td->StabiSystem,  mods};
    for (tSuspControl &c : td->SuspControl) {
        if (start || c.Desc.Calc == nullptr) continue;
        tSusp_VhclFr1 &f = c.IF.Vhcl_Fr1;
        const tFrameMotion &F = td->Fr1;
        for (int i = 0; i < 3; i++) {
            f.t_0[i] = F.t_0[i], f.v_0[i] = F.v_0[i], f.a_0[i] = F.a_0[i];
            f.r_zyx[i] = F.r_zyx[i], f.rv_zyx[i] = F.rv_zyx[i], f.ra_zyx[i] = F.ra_zyx[i];
            for (int j = 0; j < 3; j++) f.Tr2Fr0[i][j] = F.Tr2Fr0[i][j];
        }
        acc(SuspControl_Calc(&v, &c, dt));
    }
    const bool fsOn = td->FrcSystem.Bufs.Active;
    const tSusp_FrcSystemCfgIF &fc = td->FrcSystem.CfgIF;
    // Runs ahead of the single types; each block below then fills in only a type that the force
    // system does not include.
    if (fsOn) acc(Susp_FrcEl_FrcSystem_Calc(&td->FrcSystem, mods, n, dt, start));
    if (!(fsOn && fc.SpringIncluded)) {
        if (td->SpringSystem.Bufs.Active)
            acc(Susp_FrcEl_SpringSystem_Calc(&td->SpringSystem, mods, n, dt));
        else
            for (int j = 0; j < n; j++) acc(SuspMod_FrcEl_Spring_Calc(&mods[j], dt));
    }
    if (!(fsOn && fc.DamperIncluded)) {
        // Dampers are told of the start phase, unlike the springs, buffers and stabilizers, whose
        // calls are the same in every phase.
        if (td->DamperSystem.Bufs.Active)
            acc(Susp_FrcEl_DamperSystem_Calc(&td->DamperSystem, mods, n, dt, start));
        else
            for (int j = 0; j < n; j++) acc(SuspMod_FrcEl_Damper_Calc(&mods[j], dt, start));
    }
    if (!(fsOn && fc.BufferIncluded)) {
        if (td->BufferSystem.Bufs.Active)
            acc(Susp_FrcEl_BufferSystem_Calc(&td->BufferSystem, mods, n, dt));
        else
            for (int j = 0; j < n; j++) acc(SuspMod_FrcEl_Buffer_Calc(&mods[j], dt));
    }
    if (!(fsOn && fc.StabiIncluded)) {
        if (td->StabiSystem.Bufs.Active)
            acc(Susp_FrcEl_StabiSystem_Calc(&td->StabiSystem, mods, n, dt));
        else
            for (int j = 0; j + 1 < n; j += 2)
                acc(SuspAxle_FrcEl_Stabi_Calc(&mods[j], &mods[j + 1], dt));
    }
    if (!(fsOn && fc.ParasiticsIncluded))
        for (int j = 0; j < n; j++) acc(SuspMod_FrcEl_ParasiticEffects_Calc(&mods[j], dt));
    for (int j = 0; j < n; j++) {
        tSuspMod &m = mods[j];
        // Before the totals, so that these are formed with the substitutes in place.
        if (start) Susp_FrcEl_SubstModels_Calc(&m);
        SuspMod_FrcEl_Totals(&m);
        // Nothing else follows for this wheel in the loop, so without a top mount it is done here.
        if (m.FrcEl.TopMnt.Off) continue;
        // The damper's inputs as the instance that computed it saw them.
        double dl, dv, dc;
        if (fsOn && fc.DamperIncluded) {
            dl = td->FrcSystem.IF.lDamper[j];
            dv = td->FrcSystem.IF.vDamper[j];
            dc = td->FrcSystem.IF.CtrlInDamper[j];
        } else if (td->DamperSystem.Bufs.Active) {
            dl = td->DamperSystem.IF.length[j];
            dv = td->DamperSystem.IF.vel[j];
            dc = td->DamperSystem.IF.CtrlIn[j];
        } else {
            const tSusp_FrcElIF &d = td->FrcElWheel[j].Damper.IF;
            dl = d.length;
            dv = d.vel;
            dc = d.CtrlIn;
        }
        acc(SuspMod_FrcEl_DamperTopMount_Calc(&m, dt, start, dl, dv, dc));
    }
    // Needs the whole wheel array, and therefore waits until every wheel has its totals and top
    // mount.
    SuspMod_FrcEl_GenFrcs(mods, n);
    for (int j = 0; j < n; j++) {
        tSuspMod &m = mods[j];
        const auto &bg = td->Bearing[j];
        // Reset each cycle, so a wheel with its bearing friction off reports zero.
        m.Trq_WhlBearing = 0.0;
        if (bg.On) {
            // The torque opposes the spin: a load of 20000 N with the default coefficient 0.003,
            // radius 0.03 and factor 1 gives -1.8 Nm at a forward spin, and the next line turns it
            // to +1.8 Nm for a negative one.
            m.Trq_WhlBearing = -std::fabs(m.FrcEl.AxleFrc) * bg.Coeff * bg.Radius * bg.Amplify;
            if (td->WheelAuxRec[j].rotv < 0.0) m.Trq_WhlBearing = -m.Trq_WhlBearing;
        }
    }
    // The turntable's and the drawbar's joints: spring and damper about their axes.
    if (td->ModelKind > TrailerMdl_Semi3Axle) {
        // Both terms act against the deflection and its rate: c = 1000, rz = 0.1, k = 50 and rzv =
        // 0.2 give -100 - 10 = -110. Model kinds up to TrailerMdl_Semi3Axle skip this block, and
        // their Trq values are left untouched here.
        td->Pvt.Trq = -td->Pvt.Joint.c * td->Pvt.rz - td->Pvt.Joint.k * td->Pvt.rzv;
        td->Drw.Trq = -td->Drw.Joint.c * td->Drw.ry - td->Drw.Joint.k * td->Drw.ryv;
    }
    return rc;
}
