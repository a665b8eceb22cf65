// Force-element orchestration: which instance computes each force (the force system for the
// types it includes, else the type's system when active, else each wheel's element), their
// creation in the driver's two passes, the per-cycle transfer of element lengths in and forces
// out, the substitute characteristics of the static equilibrium, the spring and stabilizer
// evaluation the multibody axles use, deletion and the kinds' registration. Creation and
// deletion at test-run start and end; the per-cycle functions allocate nothing.
#include "vehicle/susp/Susp_FrcEl.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_Control.h"
#include "vehicle/susp/Vhcl_SuspExtFrcs.h"
#include "vehicle/susp/Susp_FrcElWheel.h"

#include <algorithm>
#include <string>

// Starts with every pointer null. The selection code below checks the system pointers for null
// before reading their Active flag, so a vehicle without systems falls through to each wheel's own
// elements.
tSusp_VhclSystems Susp_CarSystems = {};

namespace {
tSusp_VhclSystems TrailerSystems[Susp_nTrailerMax]; // each trailer's, as its set-up handed over
// Zero until a trailer hands over its systems, and zero again once they are withdrawn.
int TrailerWheelCount[Susp_nTrailerMax];
} // namespace

// Called with a null record, this withdraws a trailer's systems: the slot goes back to null
// pointers and a wheel count of 0. A trailer number outside the table is ignored without a
// message.
void Susp_SetTrailerSystems(int trailerNo, const tSusp_VhclSystems *sys, int nWheels)
{
    if (trailerNo < 0 || trailerNo >= Susp_nTrailerMax) return;
    // Only the record of pointers is copied. The systems themselves stay with the caller and are
    // shared, so they must live until the slot is overwritten or withdrawn.
    TrailerSystems[trailerNo] = sys != nullptr ? *sys : tSusp_VhclSystems{};
    TrailerWheelCount[trailerNo] = sys != nullptr ? nWheels : 0;
}

// Classes 0, 1 and 3 share the car's record, and class 4 picks a trailer by its number counted
// from 0. A valid trailer that has handed over nothing still gives a non-null record whose
// pointers are null, so callers test both the record and the system in it.
const tSusp_VhclSystems *Susp_SystemsOf(int vclass, int vhclNo)
{
    if (vclass == 0 || vclass == 1 || vclass == 3) return &Susp_CarSystems;
    if (vclass == 4 && vhclNo >= 0 && vhclNo < Susp_nTrailerMax) return &TrailerSystems[vhclNo];
    return nullptr;
}

int Susp_TrailerWheelCount(int trailerNo)
{
    return trailerNo >= 0 && trailerNo < Susp_nTrailerMax ? TrailerWheelCount[trailerNo] : 0;
}

namespace {

using tFrcEl = tSuspMod::tFrcElBlock::tSuspModFrcEl;

// The one test for a usable force system. It accepts null, so callers need no check of their own
// before it.
bool fsActive(const tSusp_FrcSystem *fs)
{
    return fs != nullptr && fs->Bufs.Active;
}

// Damper length and rate as the damper sees them: without its top mount's share when the
// wheel has a top mount, the damper is on and the substitutes are not in force.
void damperInput(const tSuspMod &m, int start, double *l, double *v)
{
    *l = m.FrcEl.Damp.l;
    *v = m.FrcEl.Damp.v;
    // The mount's values are those stored by the last top-mount step, because the mount needs this
    // cycle's damper force before it can give a new deflection. With a damper element length of
    // 0.50 and a stored mount length of 0.02, the damper model is fed 0.48.
    if (!m.FrcEl.TopMnt.Off && !start && !m.FrcEl.Damp.Off) {
        *l -= m.FrcEl.TopMnt.l;
        *v -= m.FrcEl.TopMnt.v;
    }
}

// The systems of the vehicle of a suspension id, with its wheel-slot count.
const tSusp_VhclSystems *systemsOf(int suspNo)
{
    int vclass, vhclNo, pos;
    Susp_FrcElId(suspNo, &vclass, &vhclNo, &pos);
    // An id that resolves to neither the car nor a trailer gives null. The spring and stabilizer
    // evaluation take that as a vehicle without systems and use the wheel's own elements.
    return vclass == 0 || vclass == 4 ? Susp_SystemsOf(vclass, vhclNo) : nullptr;
}

} // namespace

// ---- creation ----

int Susp_FrcEl_NewPre_FrcSystem(tInfo *inf, tSusp_FrcSystem *fs, tSuspMod *mods, int vclass,
                                int vhclNo, int n)
{
    if (Susp_FrcSystem_New(inf, fs, vclass, vhclNo) < 0) return -1;
    if (fs->Bufs.Active && fs->CfgIF.ParasiticsIncluded)
        for (int j = 0; j < n; j++)
            mods[j].FrcEl.ParasiticFricPresent = mods[j].FrcEl.ParasiticStiffPresent;
    return 0;
}

// The unused parameters give the front ends of the four type systems one common signature. Each
// turns any negative result into -1 and any other into 0.
int Susp_FrcEl_NewPre_SpringSystem(tInfo *inf, tSusp_SpringSystem *sys, tSuspMod *, int vclass,
                                   int vhclNo, int)
{
    return Susp_SpringSystem_New(inf, sys, vclass, vhclNo) < 0 ? -1 : 0;
}
int Susp_FrcEl_NewPre_StabiSystem(tInfo *inf, tSusp_StabiSystem *sys, tSuspMod *, int vclass,
                                  int vhclNo, int)
{
    return Susp_StabiSystem_New(inf, sys, vclass, vhclNo) < 0 ? -1 : 0;
}
int Susp_FrcEl_NewPost_BufferSystem(tInfo *inf, tSusp_BufferSystem *sys, tSuspMod *, int vclass,
                                    int vhclNo, int)
{
    return Susp_BufferSystem_New(inf, sys, vclass, vhclNo) < 0 ? -1 : 0;
}
int Susp_FrcEl_NewPost_DamperSystem(tInfo *inf, tSusp_DamperSystem *sys, tSuspMod *, int vclass,
                                    int vhclNo, int)
{
    return Susp_DamperSystem_New(inf, sys, vclass, vhclNo) < 0 ? -1 : 0;
}

// Converts the force system's buffer substitutes using each wheel's module and its starting
// heights, so the modules must be filled in before this runs. It returns 0 in every case; a
// failure shows only in the error sum.
int Susp_FrcEl_NewPost_FrcSystem(tInfo *inf, tSusp_FrcSystem *fs, tSuspMod *mods, int, int, int n)
{
    tSusp_FrcSystemCfgIF &c = fs->CfgIF;
    for (int j = 0; j < std::min(n, Susp_nWheelMax); j++) {
        // The conversion runs for a buffer whose characteristic varies with time or for a wheel
        // whose push substitute is active. The push flag decides for the pull map as well, so the
        // two are converted together or not at all.
        if (!((c.BufferIncluded && c.TimeInvariant == 0) || c.SubstBufferPush[j].Active)) continue;
        const std::string pre =
            std::string("Susp.FrcSystem.SubstModel.Buffer.") + SuspMod_StrId_uc(j);
        // Failures are reported by the conversion; the caller's error sum sees them.
        SuspMod_FrcEl_GetBufPos(inf, &c.SubstBufferPush[j].Spring, (pre + ".Push").c_str(),
                                &mods[j], c.BufPushTz0[j]);
        SuspMod_FrcEl_GetBufPos(inf, &c.SubstBufferPull[j].Spring, (pre + ".Pull").c_str(),
                                &mods[j], c.BufPullTz0[j]);
    }
    return 0;
}

namespace {

// The frame of every per-wheel creation: the front end's result and the error sum.
template <class F>
int wheelNew(F &&create)
{
    // The readers can log an error and still return normally, so the sum is taken before and
    // after. If it goes from 3 to 4 during a creation that returned 0, the result is still -1.
    const int err0 = susp_FrcElErrSum();
    if (create() < 0) return -1;
    return susp_FrcElErrSum() != err0 ? -1 : 0;
}

} // namespace

int SuspMod_FrcEl_NewPre_Spring(tInfo *inf, tSuspMod *mod)
{
    return wheelNew([&] { return Susp_Spring_New(inf, mod); });
}

int SuspMod_FrcEl_NewPre_Stabi(tInfo *inf, tSuspMod *mod)
{
    // The left wheel (even position) holds the axle's stabilizer.
    int pos = -1;
    // The position starts at -1, so an id that yields no position creates nothing. Positions 0 and
    // 2 create a stabilizer; 1 and 3 return 0, since their axle's stabilizer hangs on the wheel
    // before them.
    SuspModID2SuspNo(&pos, mod->iTire);
    if (pos < 0 || (pos & 1) != 0) return 0;
    return wheelNew([&] { return Susp_Stabi_New(inf, mod); });
}

int SuspMod_FrcEl_NewPost_Buffer(tInfo *inf, tSuspMod *mod)
{
    return wheelNew([&] { return Susp_Buffer_New(inf, mod); });
}

int SuspMod_FrcEl_NewPost_Damper(tInfo *inf, tSuspMod *mod)
{
    return wheelNew([&] { return Susp_Damper_New(inf, mod); });
}

int SuspMod_FrcEl_NewPost_Parasitics(tInfo *inf, tSuspMod *mod)
{
    return wheelNew([&] {
        // The code tells which effects the model supplies: 0 both, 1 friction only, 2 stiffness
        // only. A larger code sets neither flag and still counts as success.
        const int code = Susp_ParasiticEffects_New(inf, mod);
        if (code < 0) return -1;
        // Only set here, never cleared: the record reset clears them.
        if (code == 0 || code == 2) mod->FrcEl.ParasiticStiffPresent = 1;
        if (code == 0 || code == 1) mod->FrcEl.ParasiticFricPresent = 1;
        return 0;
    });
}

int SuspMod_FrcEl_NewPost2nd(tInfo *inf, tSuspMod *mod, void *extFrcs)
{
    return wheelNew([&] { return Susp_TopMount_New(inf, mod, extFrcs); });
}

// ---- per cycle ----

int Susp_FrcEl_FrcSystem_Calc(tSusp_FrcSystem *fs, tSuspMod *mods, int n, double dt, int start)
{
    tSusp_FrcSystemIF &f = fs->IF;
    const tSusp_FrcSystemCfgIF &c = fs->CfgIF;
    // The interface arrays have Susp_nWheelMax slots, so a larger wheel count is cut here before
    // any of them is indexed.
    n = std::min(n, Susp_nWheelMax);
    for (int j = 0; j < n; j++) {
        const auto &e = mods[j].FrcEl;
        f.tWheelCarrier_z[j] = e.tz;
        f.vWheelCarrier_z[j] = e.tzv;
        f.lSpring[j] = e.Spring.l;
        f.vSpring[j] = e.Spring.v;
        // The top mount's share is removed only when this system computes the damper. Otherwise
        // the damper length is mere information for the model and is passed as the kinematics gave
        // it.
        if (c.DamperIncluded) {
            damperInput(mods[j], start, &f.lDamper[j], &f.vDamper[j]);
        } else {
            f.lDamper[j] = e.Damp.l;
            f.vDamper[j] = e.Damp.v;
        }
        f.lBuffer[j] = e.Buffer.l;
        f.vBuffer[j] = e.Buffer.v;
        f.lStabi[j] = e.Stabi.l;
        f.vStabi[j] = e.Stabi.v;
    }
    // One call covers all wheels, so every slot must be filled before it. The forces are copied
    // back even when it fails, and the failure is reported only through the return value.
    const int r = Susp_FrcSystem_Calc(fs, dt);
    for (int j = 0; j < n; j++) {
        auto &e = mods[j].FrcEl;
        if (c.ParasiticsIncluded) {
            e.ParStiff.Frc = f.FrcParasiticStiff[j];
            e.ParFric.Frc = f.FrcParasiticFric[j];
        }
        if (c.SpringIncluded) e.Spring.Frc = f.FrcSpring[j];
        if (c.DamperIncluded) e.Damp.Frc = f.FrcDamper[j];
        if (c.BufferIncluded) e.Buffer.Frc = f.FrcBuffer[j];
        if (c.StabiIncluded) e.Stabi.Frc = f.FrcStabi[j];
    }
    return r < 0 ? -1 : 0;
}

namespace {

// A type system's step: lengths and rates in, Calc, forces out.
template <class Sys, class Calc, class Sel>
int systemStep(Sys *sys, tSuspMod *mods, int n, double dt, Calc calc, Sel sel, int start,
               bool damper)
{
    // The selector returns a reference to the element of one type, which lets the same loop read
    // its motion before the call and write its force after it. A wheel count above the interface's
    // slots is cut.
    n = std::min(n, Susp_nWheelMax);
    for (int j = 0; j < n; j++) {
        // Dampers take their input through the top-mount rule instead of straight from the
        // element; the start flag matters for this branch alone.
        if (damper) {
            damperInput(mods[j], start, &sys->IF.length[j], &sys->IF.vel[j]);
        } else {
            const tFrcEl &e = sel(mods[j]);
            sys->IF.length[j] = e.l;
            sys->IF.vel[j] = e.v;
        }
    }
    const int r = calc(sys, dt);
    for (int j = 0; j < n; j++) sel(mods[j]).Frc = sys->IF.Force[j];
    return r < 0 ? -1 : 0;
}

} // namespace

int Susp_FrcEl_SpringSystem_Calc(tSusp_SpringSystem *sys, tSuspMod *mods, int n, double dt)
{
    n = std::min(n, Susp_nWheelMax);
    for (int j = 0; j < n; j++) {
        sys->IF.length[j] = mods[j].FrcEl.Spring.l;
        sys->IF.vel[j] = mods[j].FrcEl.Spring.v;
    }
    const int r = Susp_SpringSystem_Calc(sys, dt);
    for (int j = 0; j < n; j++) mods[j].FrcEl.Spring.Frc = sys->IF.Force[j];
    return r < 0 ? -1 : 0;
}

// The last argument switches on the top-mount rule, and the start flag is passed on so that the
// rule is suspended while the substitutes are in force.
int Susp_FrcEl_DamperSystem_Calc(tSusp_DamperSystem *sys, tSuspMod *mods, int n, double dt,
                                 int start)
{
    return systemStep(sys, mods, n, dt, Susp_DamperSystem_Calc,
                      [](tSuspMod &m) -> tFrcEl & { return m.FrcEl.Damp; }, start, true);
}

int Susp_FrcEl_BufferSystem_Calc(tSusp_BufferSystem *sys, tSuspMod *mods, int n, double dt)
{
    return systemStep(sys, mods, n, dt, Susp_BufferSystem_Calc,
                      [](tSuspMod &m) -> tFrcEl & { return m.FrcEl.Buffer; }, 0, false);
}

int Susp_FrcEl_StabiSystem_Calc(tSusp_StabiSystem *sys, tSuspMod *mods, int n, double dt)
{
    return systemStep(sys, mods, n, dt, Susp_StabiSystem_Calc,
                      [](tSuspMod &m) -> tFrcEl & { return m.FrcEl.Stabi; }, 0, false);
}

// The pattern of the per-wheel steps: motion into the wheel's record, the model's step, force back
// into the module. A wheel without a record returns 0 and keeps its last force. The force is
// copied even if the model reports a failure.
int SuspMod_FrcEl_Spring_Calc(tSuspMod *mod, double dt)
{
    tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod);
    if (w == nullptr) return 0;
    w->Spring.IF.length = mod->FrcEl.Spring.l;
    w->Spring.IF.vel = mod->FrcEl.Spring.v;
    const int r = Susp_Spring_Calc(dt, mod);
    mod->FrcEl.Spring.Frc = w->Spring.IF.Force;
    return r;
}

int SuspMod_FrcEl_Buffer_Calc(tSuspMod *mod, double dt)
{
    tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod);
    if (w == nullptr) return 0;
    w->Buffer.IF.length = mod->FrcEl.Buffer.l;
    w->Buffer.IF.vel = mod->FrcEl.Buffer.v;
    const int r = Susp_Buffer_Calc(dt, mod);
    mod->FrcEl.Buffer.Frc = w->Buffer.IF.Force;
    return r;
}

int SuspMod_FrcEl_Damper_Calc(tSuspMod *mod, double dt, int start)
{
    tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod);
    if (w == nullptr) return 0;
    // The corrected length and rate are written straight into the damper's interface, where
    // SuspMod_FrcEl_Calc picks them up again as the top mount's input.
    damperInput(*mod, start, &w->Damper.IF.length, &w->Damper.IF.vel);
    const int r = Susp_Damper_Calc(dt, mod);
    mod->FrcEl.Damp.Frc = w->Damper.IF.Force;
    return r;
}

int SuspMod_FrcEl_ParasiticEffects_Calc(tSuspMod *mod, double dt)
{
    tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod);
    if (w == nullptr || (!mod->FrcEl.ParasiticStiffPresent && !mod->FrcEl.ParasiticFricPresent))
        return 0;
    // Stiffness and friction both act on the carrier's height, so both interfaces get the same
    // input before the single call that computes them.
    for (auto *p : {&w->ParStiff.IF, &w->ParFric.IF}) {
        p->tWheelCarrier_z = mod->FrcEl.tz;
        p->vWheelCarrier_z = mod->FrcEl.tzv;
    }
    const int r = Susp_ParasiticEffects_Calc(dt, mod);
    mod->FrcEl.ParStiff.Frc = w->ParStiff.IF.Force;
    mod->FrcEl.ParFric.Frc = w->ParFric.IF.Force;
    return r;
}

// The whole axle is computed from the left wheel's record, which holds the inputs and outputs of
// both sides. The right module only lends its length and rate and receives its force; both modules
// must exist.
int SuspAxle_FrcEl_Stabi_Calc(tSuspMod *left, tSuspMod *right, double dt)
{
    tSusp_FrcElWheel *w = SuspMod_FrcElWheel(left);
    if (w == nullptr) return 0;
    tSusp_StabiIF &s = w->Stabi.IF;
    s.L.length = left->FrcEl.Stabi.l;
    s.L.vel = left->FrcEl.Stabi.v;
    s.R.length = right->FrcEl.Stabi.l;
    s.R.vel = right->FrcEl.Stabi.v;
    const int r = Susp_Stabi_Calc(dt, left);
    left->FrcEl.Stabi.Frc = s.L.Force;
    right->FrcEl.Stabi.Frc = s.R.Force;
    return r;
}

// Must run after the damper's total has been formed and once per cycle: it reads that total as its
// input and then replaces it with the mount's force. A second call would feed the mount its own
// result.
int SuspMod_FrcEl_DamperTopMount_Calc(tSuspMod *mod, double dt, int start, double dl, double dv,
                                      double dc)
{
    tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod);
    if (w == nullptr) return 0;
    tSusp_TopMountIF &t = w->TopMount.IF;
    t.damper_length = dl;
    t.damper_vel = dv;
    t.damper_Force = mod->FrcEl.Damp.Frc_tot;
    t.damper_CtrlIn = dc;
    int r = 0;
    double F;
    if (SimCore.State == SCState_Simulate) {
        r = Susp_TopMount_Calc(dt, mod);
        F = t.Force;
    } else if (start) {
        // The start phase evaluates the mount with a step of zero instead of dt.
        r = Susp_TopMount_Calc(0.0, mod);
        F = t.Force;
    } else {
        // Outside the simulation and the start phases the top mount passes the damper force.
        F = mod->FrcEl.Damp.Frc_tot;
        // The interface gets the passed-through force too, so it agrees with the totals stored
        // below.
        t.Force = F;
    }
    // Damper and mount sit in series, so both carry the same force from here on.
    mod->FrcEl.Damp.Frc_tot = F;
    mod->FrcEl.TopMnt.Frc = F;
    mod->FrcEl.TopMnt.Frc_tot = F;
    // The damper's top-mount rule subtracts these in the next cycle.
    mod->FrcEl.TopMnt.l = t.length;
    mod->FrcEl.TopMnt.v = t.vel;
    return r;
}

// Replaces element forces by the substitute characteristics where these are active and leaves the
// others alone. Only Frc is written, so SuspMod_FrcEl_Totals has to run afterwards for the change
// to reach the totals.
void Susp_FrcEl_SubstModels_Calc(tSuspMod *mod)
{
    tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod);
    if (w == nullptr) return;
    const tSusp_StartCondSubst &S = w->SC;
    auto &e = mod->FrcEl;
    // The map is evaluated at the compression from its own free length. With l0 = 0.30 and a
    // spring length of 0.28 the argument is 0.02.
    if (S.Spring.Active) e.Spring.Frc = SuspMod_FrcEl_Frc(&S.Spring.m, S.Spring.m.l0 - e.Spring.l);
    if (e.ParasiticStiffPresent && S.ParStiff.Active)
        e.ParStiff.Frc = SuspMod_FrcEl_Frc(&S.ParStiff.m, e.tz);
    if (S.Damper.Active) e.Damp.Frc = SuspMod_FrcEl_Frc(&S.Damper.m, S.Damper.m.l0 - e.Damp.l);
    // Push acts below its free length and pull above its own, with opposite signs. With push l0 =
    // 0.10 and pull l0 = 0.20, a length of 0.08 gives the push map at 0.02, a length of 0.23 gives
    // minus the pull map at 0.03, and 0.15 gives zero.
    if (S.Buffer.Active) {
        const double l = e.Buffer.l;
        double F = 0.0;
        if (l < S.Buffer.Push.l0) F += SuspMod_FrcEl_Frc(&S.Buffer.Push, S.Buffer.Push.l0 - l);
        if (l > S.Buffer.Pull.l0) F -= SuspMod_FrcEl_Frc(&S.Buffer.Pull, l - S.Buffer.Pull.l0);
        e.Buffer.Frc = F;
    }
    int pos = -1;
    SuspModID2SuspNo(&pos, mod->iTire);
    // The left wheel's call sets the stabilizer forces of both wheels; the right wheel's call
    // skips this block and so does not disturb them.
    if (pos >= 0 && (pos & 1) == 0 && S.Stabi.Active) {
        tSuspMod *right = nullptr;
        AssignSuspMod(&right, mod->iTire + 1);
        if (right == nullptr) return;
        // The argument is the right length minus the left. With 0.01 left and 0.03 right the map
        // is read at 0.02; the left wheel gets that force and the right its negative, so the pair
        // adds up to zero.
        const double G = SuspMod_FrcEl_Frc(&S.Stabi.m, right->FrcEl.Stabi.l - e.Stabi.l);
        e.Stabi.Frc = G;
        right->FrcEl.Stabi.Frc = -G;
    }
}

// Switching an element off removes only its computed force; the external force still enters the
// total. The damper's total is rebuilt here, so the top mount must be stepped after this and not
// before, or its result would be lost.
void SuspMod_FrcEl_Totals(tSuspMod *mod)
{
    auto &e = mod->FrcEl;
    if (e.Spring.Off) e.Spring.Frc = 0.0;
    e.Spring.Frc_tot = e.Spring.Frc + e.Spring.Frc_ext;
    for (tFrcEl *r : {&e.ParStiff, &e.ParFric, &e.Damp, &e.Buffer, &e.Stabi}) {
        if (r->Off) r->Frc = 0.0;
        r->Frc_tot = r->Frc + r->Frc_ext;
    }
}

int SuspMod_FrcEl_NewPre(tInfo *inf, tSuspMod *mod)
{
    // The spring front end is called directly, so errors it only logs are caught by the sum at the
    // end. The stabilizer is then still created, and the function fails afterwards.
    const int err0 = susp_FrcElErrSum();
    if (Susp_Spring_New(inf, mod) < 0) return -1;
    if (SuspMod_FrcEl_NewPre_Stabi(inf, mod) < 0) return -1;
    return susp_FrcElErrSum() != err0 ? -1 : 0;
}

// Steps one car wheel from its own elements, without any system and without the stabilizer. For
// each element the order is model, start substitute, off switch, total, so a later stage overrides
// an earlier one. Failures of the single models are not passed on: the result is 0.
int SuspMod_FrcEl_Calc(tSuspMod *mod, double dt)
{
    tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod);
    if (w == nullptr) return 0;
    // A wheel of the car (the trailers step their elements in their own module): its start flag.
    const int start = car.StartCondSubst != 0;
    const tSusp_StartCondSubst &S = w->SC;
    auto &e = mod->FrcEl;

    // The model is stepped even when a substitute is about to replace its force, so its interface
    // is kept up to date during the start as well.
    SuspMod_FrcEl_Spring_Calc(mod, dt);
    if (start && S.Spring.Active)
        e.Spring.Frc = SuspMod_FrcEl_Frc(&S.Spring.m, S.Spring.m.l0 - e.Spring.l);
    if (e.Spring.Off) e.Spring.Frc = 0.0;
    e.Spring.Frc_tot = e.Spring.Frc + e.Spring.Frc_ext;

    // With neither effect present the block is skipped and the parasitic forces and totals keep
    // their values.
    if (e.ParasiticStiffPresent || e.ParasiticFricPresent) {
        SuspMod_FrcEl_ParasiticEffects_Calc(mod, dt);
        if (e.ParFric.Off) e.ParFric.Frc = 0.0;
        e.ParFric.Frc_tot = e.ParFric.Frc;
        if (start && e.ParasiticStiffPresent && S.ParStiff.Active)
            e.ParStiff.Frc = SuspMod_FrcEl_Frc(&S.ParStiff.m, e.tz);
        e.ParStiff.Frc_tot = e.ParStiff.Frc;
    }

    SuspMod_FrcEl_Damper_Calc(mod, dt, start);
    if (start && S.Damper.Active)
        e.Damp.Frc = SuspMod_FrcEl_Frc(&S.Damper.m, S.Damper.m.l0 - e.Damp.l);
    if (e.Damp.Off) e.Damp.Frc = 0.0;
    e.Damp.Frc_tot = e.Damp.Frc + e.Damp.Frc_ext;
    // Comes last in the damper's sequence because the mount works on the finished total, external
    // force included, and overwrites it. It gets the damper's own length and rate, already reduced
    // by the mount's earlier deflection.
    if (!e.TopMnt.Off)
        SuspMod_FrcEl_DamperTopMount_Calc(mod, dt, start, w->Damper.IF.length, w->Damper.IF.vel,
                                          w->Damper.IF.CtrlIn);

    SuspMod_FrcEl_Buffer_Calc(mod, dt);
    // Same two-sided rule as in Susp_FrcEl_SubstModels_Calc: between the two free lengths the
    // force is zero.
    if (start && S.Buffer.Active) {
        const double l = e.Buffer.l;
        double F = 0.0;
        if (l < S.Buffer.Push.l0) F += SuspMod_FrcEl_Frc(&S.Buffer.Push, S.Buffer.Push.l0 - l);
        if (l > S.Buffer.Pull.l0) F -= SuspMod_FrcEl_Frc(&S.Buffer.Pull, l - S.Buffer.Pull.l0);
        e.Buffer.Frc = F;
    }
    if (e.Buffer.Off) e.Buffer.Frc = 0.0;
    e.Buffer.Frc_tot = e.Buffer.Frc + e.Buffer.Frc_ext;
    return 0;
}

// Returns a pointer into the instance that computes the spring of this position, not a copy, so
// writing through it changes that instance. The order is force system, spring system, wheel. The
// position is not checked and must be a valid wheel slot.
double *Susp_SpringStartParam(const tSusp_VhclSystems &v, const tSusp_FrcElWheel &w, int pos)
{
    if (fsActive(v.FrcSystem) && v.FrcSystem->CfgIF.SpringIncluded) return v.FrcSystem->CfgIF.StartCondParam[pos];
    if (v.SpringSystem != nullptr && v.SpringSystem->Bufs.Active) return v.SpringSystem->CfgIF.StartCondParam[pos];
    return w.Spring.CfgIF.StartCondParam; // NULL once its model is gone (Susp_FrcEl_CfgFree)
}

// ---- substitute evaluation for the multibody axles ----

namespace {

// Substitute of the spring of wheel position pos: the force system's when it computes springs,
// else the spring system's when active, else the wheel's own spring's.
const tSusp_SubstModel *springSubst(const tSusp_VhclSystems *v, tSuspMod *mod, int pos)
{
    // This order has to match the one in Susp_FrcSpring_Calc; otherwise the substitute of one
    // instance would replace the force of another. The result may be inactive or null, which
    // substOn sorts out.
    if (v != nullptr && fsActive(v->FrcSystem) && v->FrcSystem->CfgIF.SpringIncluded)
        return &v->FrcSystem->CfgIF.SubstSpring[pos];
    if (v != nullptr && v->SpringSystem != nullptr && v->SpringSystem->Bufs.Active)
        return &v->SpringSystem->CfgIF.SubstModel[pos];
    tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod);
    return w != nullptr ? &w->Spring.CfgIF.SubstModel : nullptr;
}

double substFrc(const tSusp_SubstModel *s, double l)
{
    return SuspMod_FrcEl_Frc(&s->Spring, s->Spring.l0 - l);
}

bool substOn(const tSusp_SubstModel *s)
{
    return s != nullptr && s->Active;
}

// Every input of every slot of the force system 0.
void fsClearInputs(tSusp_FrcSystemIF &f)
{
    // A system computes all its wheels in one call. Without clearing, slots filled by an earlier
    // evaluation of another axle would still be there as inputs.
    for (double *a : {f.tWheelCarrier_z, f.vWheelCarrier_z, f.lSpring, f.vSpring, f.lDamper,
                      f.vDamper, f.lBuffer, f.vBuffer, f.lStabi, f.vStabi})
        std::fill_n(a, Susp_nWheelMax, 0.0);
}

} // namespace

// Evaluates the two springs of an axle at given lengths, with rates of zero. The result is 0 when
// both forces are valid, -1 when a module or position is missing, and otherwise the id of a spring
// still waiting for its start condition. Forces and lengths are also stored in the modules.
int Susp_FrcSpring_Calc(int suspA, int suspB, double lA, double lB, double dt, double *fA,
                        double *fB)
{
    tSuspMod *A = nullptr, *B = nullptr;
    AssignSuspMod(&A, suspA);
    AssignSuspMod(&B, suspB);
    int pA = -1, pB = -1;
    SuspModID2SuspNo(&pA, suspA);
    SuspModID2SuspNo(&pB, suspB);
    if (A == nullptr || B == nullptr || pA < 0 || pB < 0) { // logged by AssignSuspMod
        *fA = *fB = 0.0;
        return -1;
    }
    // The systems are looked up through the first id alone, so both springs must belong to the
    // same vehicle.
    const tSusp_VhclSystems *v = systemsOf(suspA);
    const tSusp_SubstModel *sA = springSubst(v, A, pA), *sB = springSubst(v, B, pB);
    auto &eA = A->FrcEl.Spring, &eB = B->FrcEl.Spring;
    eA.l = lA;
    eB.l = lB;
    // Outputs come from the stored forces. A spring that was not evaluated in this call therefore
    // reports its last force.
    auto done = [&](int r) {
        *fA = eA.Frc;
        *fB = eB.Frc;
        return r;
    };
    // A pending spring is reported by its id; the id 0 would read as success.
    auto pending = [](int id) { return id != 0 ? id : Susp_SpringPendingId0; };
    // A spring with an unsettled start condition can be used only through an active substitute.
    // Otherwise no model is stepped, and just the partner's substitute, if active, is evaluated.
    // If both are pending, only A is reported; B shows up in a call after A is settled.
    if (eA.SpringStartCond && !substOn(sA)) {
        if (substOn(sB)) eB.Frc = substFrc(sB, lB);
        return done(pending(suspA));
    }
    if (eB.SpringStartCond && !substOn(sB)) {
        if (substOn(sA)) eA.Frc = substFrc(sA, lA);
        return done(pending(suspB));
    }
    int r = 0;
    // One step of the system serves both springs. Calling it once per spring would advance it by
    // dt twice.
    if (v != nullptr && fsActive(v->FrcSystem) && v->FrcSystem->CfgIF.SpringIncluded) {
        tSusp_FrcSystemIF &f = v->FrcSystem->IF;
        fsClearInputs(f);
        f.lSpring[pA] = lA;
        f.lSpring[pB] = lB;
        r = Susp_FrcSystem_Calc(v->FrcSystem, dt);
        eA.Frc = f.FrcSpring[pA];
        eB.Frc = f.FrcSpring[pB];
    } else if (v != nullptr && v->SpringSystem != nullptr && v->SpringSystem->Bufs.Active) {
        tSusp_SystemIF &s = v->SpringSystem->IF;
        std::fill(std::begin(s.length), std::end(s.length), 0.0);
        std::fill(std::begin(s.vel), std::end(s.vel), 0.0);
        s.length[pA] = lA;
        s.length[pB] = lB;
        r = Susp_SpringSystem_Calc(v->SpringSystem, dt);
        eA.Frc = s.Force[pA];
        eB.Frc = s.Force[pB];
    } else {
        // Without an active system each wheel's own spring is stepped, taking the length stored
        // above. A wheel without a record keeps its last force.
        for (tSuspMod *m : {A, B}) {
            tSusp_FrcElWheel *w = SuspMod_FrcElWheel(m);
            if (w == nullptr) continue;
            w->Spring.IF.length = m->FrcEl.Spring.l;
            w->Spring.IF.vel = 0.0;
            if (Susp_Spring_Calc(dt, m) < 0) r = -1;
            m->FrcEl.Spring.Frc = w->Spring.IF.Force;
        }
    }
    (void)r; // a failing kind keeps its last outputs; the axle sees the forces as they are
    // Applied after the models, so an active substitute has the last word whichever instance
    // computed the force.
    if (substOn(sA)) eA.Frc = substFrc(sA, lA);
    if (substOn(sB)) eB.Frc = substFrc(sB, lB);
    return done(0);
}

// Stabilizer counterpart of Susp_FrcSpring_Calc for one axle: same order of instances and zero
// rates, but no pending state.
int Susp_FrcStabi_Calc(int suspL, double lL, double lR, double dt, double *fL, double *fR)
{
    tSuspMod *L = nullptr, *R = nullptr;
    AssignSuspMod(&L, suspL);
    // The right wheel is taken as the next id, so the caller must pass the left wheel of the axle.
    AssignSuspMod(&R, suspL + 1);
    int pL = -1;
    SuspModID2SuspNo(&pL, suspL);
    if (L == nullptr || R == nullptr || pL < 0) return 0;
    const int pR = pL + 1;
    const tSusp_VhclSystems *v = systemsOf(suspL);
    L->FrcEl.Stabi.l = lL;
    R->FrcEl.Stabi.l = lR;
    // Stays null if no instance is found, in which case the stored forces are returned as they
    // are.
    const tSusp_SubstModel *sub = nullptr;
    if (v != nullptr && fsActive(v->FrcSystem) && v->FrcSystem->CfgIF.StabiIncluded) {
        tSusp_FrcSystemIF &f = v->FrcSystem->IF;
        fsClearInputs(f);
        f.lStabi[pL] = lL;
        f.lStabi[pR] = lR;
        Susp_FrcSystem_Calc(v->FrcSystem, dt);
        L->FrcEl.Stabi.Frc = f.FrcStabi[pL];
        R->FrcEl.Stabi.Frc = f.FrcStabi[pR];
        // Stabilizer substitutes are kept per axle, not per wheel: positions 2 and 3 both use
        // index 1.
        sub = &v->FrcSystem->CfgIF.SubstStabi[pL / 2];
    } else if (v != nullptr && v->StabiSystem != nullptr && v->StabiSystem->Bufs.Active) {
        tSusp_SystemIF &s = v->StabiSystem->IF;
        std::fill(std::begin(s.length), std::end(s.length), 0.0);
        std::fill(std::begin(s.vel), std::end(s.vel), 0.0);
        s.length[pL] = lL;
        s.length[pR] = lR;
        Susp_StabiSystem_Calc(v->StabiSystem, dt);
        L->FrcEl.Stabi.Frc = s.Force[pL];
        R->FrcEl.Stabi.Frc = s.Force[pR];
        sub = &v->StabiSystem->CfgIF.SubstModel[pL / 2];
    } else if (tSusp_FrcElWheel *w = SuspMod_FrcElWheel(L)) {
        tSusp_StabiIF &s = w->Stabi.IF;
        s.L.length = lL;
        s.R.length = lR;
        s.L.vel = s.R.vel = 0.0;
        Susp_Stabi_Calc(dt, L);
        L->FrcEl.Stabi.Frc = s.L.Force;
        R->FrcEl.Stabi.Frc = s.R.Force;
        sub = &w->Stabi.CfgIF.SubstModel;
    }
    if (substOn(sub)) {
        // Same sign rule as in the static equilibrium. With lL = 0.02 and lR = 0.05 the map is
        // read at 0.03, and the right wheel gets the opposite force.
        L->FrcEl.Stabi.Frc = SuspMod_FrcEl_Frc(&sub->Spring, lR - lL);
        R->FrcEl.Stabi.Frc = -L->FrcEl.Stabi.Frc;
    }
    *fL = L->FrcEl.Stabi.Frc;
    *fR = R->FrcEl.Stabi.Frc;
    return 0;
}

// Evaluates a single wheel's own spring and ignores the vehicle's systems. A result of 1 means
// that the module is missing or the spring still waits for its start condition.
int SuspMod_FrcSpring_Calc(int suspNo, double l, double dt, double *f)
{
    tSuspMod *mod = nullptr;
    AssignSuspMod(&mod, suspNo);
    if (mod == nullptr) return 1;
    tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod);
    auto &e = mod->FrcEl.Spring;
    e.l = l;
    int r = 0;
    // The substitute is tested first, so a pending spring that has one still gives a valid force
    // and returns 0. Unlike in the two-spring evaluation, the model is not stepped in that case.
    if (w != nullptr && w->Spring.CfgIF.SubstModel.Active) {
        e.Frc = substFrc(&w->Spring.CfgIF.SubstModel, l);
    } else if (e.SpringStartCond) {
        r = 1;
    } else if (w != nullptr) {
        w->Spring.IF.length = l;
        w->Spring.IF.vel = 0.0;
        Susp_Spring_Calc(dt, mod);
        e.Frc = w->Spring.IF.Force;
    }
    *f = e.Frc;
    return r;
}

// ---- end and start-up ----

void Susp_FrcEl_Delete(tSusp_FrcSystem *fs, tSusp_SpringSystem *spring,
                       tSusp_DamperSystem *damper, tSusp_BufferSystem *buffer,
                       tSusp_StabiSystem *stabi, tSuspMod *mods)
{
    // The car's records (the trailers delete theirs in their own module): its wheel count.
    const int n = std::clamp(car.nWheels, 0, Susp_nWheelMax);
    const bool fsOn = fsActive(fs);
    // Null unless the force system is active, and then every type below is deleted. Types an
    // active force system includes are skipped, as it computes them itself.
    const tSusp_FrcSystemCfgIF *c = fsOn ? &fs->CfgIF : nullptr;
    // Deleting an instance that was never created does nothing.
    if (!c || !c->SpringIncluded) {
        if (spring != nullptr) Susp_SpringSystem_Delete(spring);
        for (int j = 0; j < n; j++) Susp_Spring_Delete(&mods[j]);
    }
    if (!c || !c->DamperIncluded) {
        if (damper != nullptr) Susp_DamperSystem_Delete(damper);
        for (int j = 0; j < n; j++) Susp_Damper_Delete(&mods[j]);
    }
    if (!c || !c->BufferIncluded) {
        if (buffer != nullptr) Susp_BufferSystem_Delete(buffer);
        for (int j = 0; j < n; j++) Susp_Buffer_Delete(&mods[j]);
    }
    if (!c || !c->StabiIncluded) {
        if (stabi != nullptr) Susp_StabiSystem_Delete(stabi);
        // Steps by two because only the left wheels hold a stabilizer.
        for (int j = 0; j < n; j += 2) Susp_Stabi_Delete(&mods[j]);
    }
    // Must stay behind the four blocks above, since they read the include flags through a pointer
    // into this system. It is deleted even when inactive.
    if (fs != nullptr) Susp_FrcSystem_Delete(fs);
    for (int j = 0; j < n; j++) {
        // Parasitic effects and top mounts belong to the wheels, so they are deleted whatever the
        // force system includes.
        Susp_ParasiticEffects_Delete(&mods[j]);
        Susp_TopMount_Delete(&mods[j]);
    }
}

int Susp_FrcEl_Register(void)
{
    // Kinds of later classes join this table in the same order.
    int (*const reg[])(void) = {
        Susp_FrcSystem_Register_Dummy,  Susp_SpringSystem_Register_Dummy,
        SuspExtFrcs_Register_Dummy,     Susp_ParasiticEffects_Register_Dummy,
        Susp_TopMount_Register_Dummy,   Susp_DamperSystem_Register_Dummy,
        Susp_Damper_Register_Dummy,     Susp_StabiSystem_Register_Dummy,
        Susp_Stabi_Register_Dummy,      Susp_BufferSystem_Register_Dummy,
        Susp_Buffer_Register_Dummy,     Susp_SpringSystem_Register_HookeanSpringSystem,
        Susp_Spring_Register_HookeanSpring,
        Susp_Damper_Register_NewtonianDamper, Susp_Damper_Register_NewtonianDamperWithTopMount,
        Susp_Stabi_Register_HookeanSpring,    Susp_Buffer_Register_HookeanSpring,
        Susp_Buffer_Register_ParallelHookeanSprings, Susp_Buffer_Register_SerialHookeanSprings,
        SuspControl_Register_Dummy,     Susp_ParasiticEffects_Register_HookeanSpring,
        Susp_TopMount_Register_KelvinVoigtTopMount, Susp_Spring_Register_AirSpring,
        SuspCtrl_Register_AirSuspControl_wSystem, SuspExtFrcs_Register_SuspComponent,
        Susp_FrcSystem_Register_HookeanSystem,
    };
    // Every registration runs; a failure of any of them is the result, not only the last's.
    int rv = 0;
    // When several registrations fail, the code of the last failing one is returned; positive
    // results are dropped.
    for (auto r : reg) {
        const int ri = r();
        if (ri < 0) rv = ri;
    }
    return rv;
}

// Needs the totals of all elements and the current kinematic derivatives. The wheels must come in
// left and right pairs, so n has to be even: the second loop reads each wheel's partner.
void SuspMod_FrcEl_GenFrcs(tSuspMod *mods, int n)
{
    // Generalised forces by virtual work: each element's force times the rate at which its
    // length changes with a coordinate (its shares Frc_tot_q), and on q0 also, through the
    // opposite wheel's kinematics, that wheel's element forces times their length change with
    // this wheel's q0; the parasitic stiffness and friction act along the carrier's height. The
    // carrier's wrench joins GenFrc1 and GenFrc2 once the tires have given it.
    for (int j = 0; j < n; j++) {
        tSuspMod &m = mods[j];
        auto &fe = m.FrcEl;
        const bool q1 = (m.Flags & SuspMod_Use_q1) != 0, q2 = (m.Flags & SuspMod_Use_q2) != 0;
        tSuspMod::tFrcElBlock::tSuspModFrcEl *el[3] = {&fe.Damp, &fe.Buffer, &fe.Stabi};
        // The order spring, damper, buffer, stabilizer must match the order of the length
        // coordinates from SuspKin_lSpring on, because one index walks through both.
        const double F[4] = {fe.Spring.Frc_tot, fe.Damp.Frc_tot, fe.Buffer.Frc_tot,
                             fe.Stabi.Frc_tot};
        double *share[4] = {fe.Spring.Frc_tot_q, el[0]->Frc_tot_q, el[1]->Frc_tot_q,
                            el[2]->Frc_tot_q};
        const double dtz = m.dq0[SuspKin_tz];
        double Q = 0.0, Q1 = 0.0, Q2 = 0.0;
        for (int e = 0; e < 4; e++) {
            const int i = SuspKin_lSpring + e;
            share[e][0] = SuspMod_GenFrc0(F[e], m.dq0[i]);
            // A coordinate not in use gets a share of zero, so no value from an earlier cycle
            // lingers in the sums.
            share[e][1] = q1 ? F[e] * m.dq1[i] : 0.0;
            share[e][2] = q2 ? F[e] * m.dq2[i] : 0.0;
            Q += share[e][0];
            Q1 += share[e][1];
            Q2 += share[e][2];
        }
        // The minus sign makes a positive parasitic force oppose rising height: a force of 200
        // with a height derivative of 1 contributes -200. Without a parasitic stiffness model, the
        // value from the kinematics interface is used unchanged.
        fe.ParStiff.Frc_tot_q[0] =
            fe.ParasiticStiffPresent ? -fe.ParStiff.Frc_tot * dtz : m.KnCIF.FrcParasiticStiff;
        if (fe.ParasiticFricPresent) fe.ParFric.Frc_tot_q[0] = -fe.ParFric.Frc_tot * dtz;
        Q += fe.ParStiff.Frc_tot_q[0] + fe.ParFric.Frc_tot_q[0];
        m.GenFrc0 = Q;
        m.GenFrc1 = Q1;
        m.GenFrc2 = Q2;
    }
    // A second loop is needed because each wheel uses its partner's finished GenFrc1. In a single
    // loop wheel 0 would read wheel 1's value from the previous cycle.
    for (int j = 0; j < n; j++) {
        tSuspMod &m = mods[j];
        // Flipping the lowest bit pairs 0 with 1 and 2 with 3.
        const tSuspMod &o = mods[j ^ 1];
        // The partner's q1 is this wheel's q0, so the partner's force on q1 does its work on this
        // wheel's coordinate. This applies only if the partner uses q1.
        if (o.Flags & SuspMod_Use_q1) m.GenFrc0 += o.GenFrc1;
        // The vertical force at the wheel that does the same work.
        const double dtz = m.dq0[SuspKin_tz];
        // With GenFrc0 = 3000 and a height derivative of 0.5 the wheel force is 6000. A derivative
        // of zero would divide by zero, so the generalised force itself is taken then.
        m.FrcEl.AxleFrc = dtz != 0.0 ? m.GenFrc0 / dtz : m.GenFrc0;
    }
}
