// One step of one trailer in the order of its cycle (suspension kinematics, body equations,
// element forces, hitch, tires, integration, outputs), its end-of-run branches, and the chain
// pass that hands the hitch wrench back. Simulation thread; nothing here allocates, and nothing
// logs but a failure, a jackknife or the print a verbosity above 3 asks for.
#include "vehicle/trailer/Trailer_Internal.h"

#include "core/num/PID.h"
#include "core/num/Vec3.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/TrBrake.h"
#include "vehicle/Vehicle.h"
#include "vehicle/VhclUtils.h"
#include "vehicle/body/Car_Out.h"

#include <cstring>

namespace {

// What a trailer's step takes from the rest of the program, gathered once per step.
struct tStepEnv {
    int coreState;   // SimCore.State (tSimCoreState)
    int standby;     // the car's standby mode: the bodies hold still
    int verbose;     // the log's verbosity: above 3 each step in Sim prints the trailer
    double now;      // simulation time [s]
    tTrailerHitchPower *pwr; // power-flow terms of the hitch (trailer 0, power flow on), or NULL
};

// Position, velocity and acceleration in Fr0 and Fr1 axes of the point p (Fr1) riding on the
// body frame f.
void bodyPoint(const tFrameMotion &f, const double p[3], tTrailerPnt &o)
{
    double r[3], wr[3], ar[3], wwr[3];
    vec3::matVec(r, f.Tr2Fr0, p);
    vec3::cross(wr, f.omega_0, r);
    vec3::cross(ar, f.alpha_0, r);
    vec3::cross(wwr, f.omega_0, wr);
    for (int j = 0; j < 3; j++) {
        o.t_0[j] = f.t_0[j] + r[j];
        o.v_0[j] = f.v_0[j] + wr[j];
        o.a_0[j] = f.a_0[j] + ar[j] + wwr[j];
    }
    vec3::matTVec(o.t_1, f.Tr2Fr0, o.t_0);
    vec3::matTVec(o.v_1, f.Tr2Fr0, o.v_0);
    vec3::matTVec(o.a_1, f.Tr2Fr0, o.a_0);
}

// After the body equations: the motion of the centres of mass of the body with its loads and
// of the whole trailer.
void signalsDyn(tTrailerData *td)
{
    trailer_Composites_Calc(td); // the loads may have changed
    bodyPoint(td->Fr1, td->ConBdy1.pos, td->ConBdy1Pnt);
    bodyPoint(td->Fr1, td->GenBdy1.pos, td->GenBdy1Pnt);
}

// The user's virtual loads on the body in Fr1.
void virtualLoads(const tTrailer *tp, tTrailerData *td)
{
    double f[3], t[3];
    vec3::matTVec(f, td->Fr1.Tr2Fr0, tp->Virtual.Frc_0);
    vec3::matTVec(t, td->Fr1.Tr2Fr0, tp->Virtual.Trq_0);
    for (int j = 0; j < 3; j++) {
        td->Virtual.FrcTot_1[j] = tp->Virtual.Frc_1[j] + f[j];
        td->Virtual.TrqTot_1[j] = tp->Virtual.Trq_1[j] + t[j];
    }
}

// Aerodynamics at the marker; reset while the trailer is not yet oriented on the road.
int aero(tTrailerData *td, int phase, double dt)
{
    tAero &a = td->Aero.Inst;
    auto &out = td->Aero;
    if (phase < TrailerSP_PrepOrientation || a.Model == nullptr) {
        Aero_Reset(&a);
    } else {
        tVehicleTr &o = VehicleTr[td->TrailerNo];
        Aero_SetMotion(&a, td->Fr1.t_0, td->Fr1.Tr2Fr0, td->ConBdy1Pnt.v_0, o.Wind.v);
        memcpy(o.Wind.t, a.MarkerPos_0, sizeof o.Wind.t);
        if (Aero_Calc(&a, dt) < 0) return -1;
    }
    for (int j = 0; j < 3; j++) {
        out.Frc_1[j] = a.IF.Frc_1[j];
        out.Trq_1[j] = a.IF.Trq_1[j];
        out.PoA_1[j] = a.IF.PoA_1[j];
        out.vres_1[j] = a.IF.ApproachVel_1[j];
    }
    out.tau_1 = a.IF.tau_1;
    out.tau2_1 = a.tau2;
    return 0;
}

// The normal step of phases PrepModel .. Sim. 0 or -1.
int normalStep(tTrailer *tp, tTrailerData *td, const tStepEnv &e, double dt)
{
    const int phase = tp->SimPhase;
    const int nErr0 = Log_nError;
    trailer_Loads_Calc(tp, td);
    if (phase == TrailerSP_PrepOrientation || phase == TrailerSP_Sim) trailer_Car2trailer(tp, td);
    // The trailer brake's total of its last step is the torque each wheel brake can hold.
    const int no = td->TrailerNo;
    const tBrake *brake = no >= 0 && no < Trailer_nMax ? TrBrake_List[no] : nullptr;
    for (int k = 0; k < td->nWheel; k++)
        td->WheelAux[k]->TrqBrakeMax = brake != nullptr ? brake->Trq_tot[k] : 0.0;
    // The brake's and the external torque of the last step react on the carrier.
    for (int k = 0; k < td->nWheel && phase > TrailerSP_PrepWhlRoad; k++) {
        td->SuspMod[k].Trq_B2C = -td->WheelAux[k]->TrqBrake;
        td->SuspMod[k].Trq_DL2C = -td->WheelAux[k]->TrqExt;
    }
    memcpy(td->HitchAccPrev, td->Fr1.a_0, sizeof td->HitchAccPrev);
    if (Trailer_Susp_KnC_Calc(td, dt) < 0) return -1;
    td->MV_Kin_Calc(td);
    trailer_Signals_Kin_Calc(td);
    Trailer_SuspExtFrcs_CalcPre(td);
    Trailer_SuspExtFrcs_CalcPost(td, dt);
    virtualLoads(tp, td);
    if (aero(td, phase, dt) < 0) return -1;
    if (SuspensionForces(td, phase, dt) < 0) return -1;
    Trailer_Hitch_Calc(tp, td, e.now, dt, e.pwr);
    for (int k = 0; k < td->nWheel; k++) {
        const bool twin = trailer_HasTwinTires(td, k) != 0;
        if (phase > TrailerSP_PrepWhlRoad) {
            if (td->Tire[k] != nullptr) td->Tire[k]->IF.Rim_rotv = td->WheelAux[k]->rotv;
            if (twin && td->TireTwin[k] != nullptr)
                td->TireTwin[k]->IF.Rim_rotv = td->WheelAux[k]->rotv;
        }
        Trailer_Tire_Calc(td, k, 0, phase, dt);
        if (twin) Trailer_Tire_Calc(td, k, 1, phase, dt);
    }
    // Every tire was started before the first wait, so that their jobs overlap.
    for (int k = 0; k < td->nWheel; k++) {
        Trailer_Tire_CalcWait(td, k, 0);
        if (trailer_HasTwinTires(td, k)) Trailer_Tire_CalcWait(td, k, 1);
    }
    trailer_Dyn_CalcPre(td);
    trailer_CarrierWrench(td, e.coreState == SCState_Simulate);
    td->MV_Dyn_Calc(td);
    // A fixed carrier's travel takes no acceleration: held, its weight and inertia load the body.
    if (e.coreState == SCState_Simulate && trailer_FixedCarrierHold(td) > 0) td->MV_Dyn_Calc(td);
    signalsDyn(td);
    if (e.coreState >= SCState_Simulate) {
        trailer_Integrate(td, e.standby, dt);
        for (int k = 0; k < td->nWheel; k++) {
            td->WheelAux[k]->TrqExt = tp->Wheel[k].Trq_Ext2Whl;
            trailer_WheelEquation(td, k, dt);
        }
    }
    Trailer_Hitch_Reaction(tp, td);
    trailer_trailer2Trailer(tp, td, dt);
    if (phase == TrailerSP_Sim) trailer_ArticulationCheck(tp, td);
    // Asked for by a verbosity above 3: the state of every step in Sim.
    if (phase == TrailerSP_Sim && tp->SimPhase == TrailerSP_Sim && e.verbose > 3) {
        Trailer_Print(td, "");
        Trailer_Print_AnB(td);
        Log("\n");
    }
    if (Log_nError != nErr0) {
        tp->SimPhase = TrailerSP_End;
        return -1;
    }
    return 0;
}

// At the end of the run the trailer takes no more loads: gravity along its own z, the user's
// virtual loads, the travel rates and the tire forces at rest.
void outLimit(tTrailer *tp, tTrailerData *td)
{
    tFrameMotion &f = td->Fr1;
    f.g_1[0] = f.g_1[1] = 0, f.g_1[2] = -BDY_GRAVITY;
    for (int j = 0; j < 3; j++) {
        td->Virtual.FrcTot_1[j] = td->Virtual.TrqTot_1[j] = 0;
        tp->Virtual.Frc_1[j] = tp->Virtual.Frc_0[j] = 0;
        tp->Virtual.Trq_1[j] = tp->Virtual.Trq_0[j] = 0;
    }
    for (tSuspMod &m : td->SuspMod) {
        m.q0p = m.q0pp = 0;
        for (double *v : {m.C.v_0, m.C.a_0, m.C.omega_0, m.C.alpha_0, m.C.v_1, m.C.a_1,
                          m.C.omega_1, m.C.alpha_1})
            memset(v, 0, 3 * sizeof(double));
        for (auto &c : m.TireCont)
            for (double *v : {c.FrcC, c.TrqC, c.Frc_W, c.Trq_W}) memset(v, 0, 3 * sizeof(double));
    }
}

// The reset's wheels: carriers standing with the body, their wrenches and the tire torques on
// the wheels gone, no wheel spinning; every slot, so that a wheel the build left out reads 0.
void restWheels(tTrailerData *td)
{
    for (int k = 0; k < Trailer_nWheelMax; k++) {
        tSuspMod &m = td->SuspMod[k];
        for (double *v : {m.Frc2C_2, m.Trq2C_2, m.Frc2C_1, m.Trq2C_1, m.FixFrc_1, m.FixTrq_1})
            memset(v, 0, 3 * sizeof(double));
        for (auto &c : m.TireCont) {
            memset(c.P_v01_W, 0, sizeof c.P_v01_W);
            c.Trq_T2W = c.TrqDamp_T2W = c.TrqRate_T2W = 0;
        }
        td->WheelAuxRec[k].rotv = td->WheelAuxRec[k].rota = 0;
        td->TireSlot[k].IF.Rim_rotv = td->TireSlotTwin[k].IF.Rim_rotv = 0;
    }
}

// While the body is brought to rest the carriers move with it and each wheel's own controller
// turns the wheel's speed to the body's, the main tire also taking what the body's deceleration
// asks of the wheels' inertia; a twin tire takes the controller's torque once more.
void idleWheels(tTrailer *tp, tTrailerData *td, double dt)
{
    const tFrameMotion &f = td->Fr1;
    const tTrailerPnt &body = td->ConBdy1Pnt;
    for (int k = 0; k < td->nWheel; k++) {
        tSuspMod &s = td->SuspMod[k];
        memcpy(s.C.v_0, body.v_0, sizeof s.C.v_0);
        memcpy(s.C.a_0, body.a_0, sizeof s.C.a_0);
        memcpy(s.C.omega_0, f.omega_0, sizeof s.C.omega_0);
        tCtrl &c = td->GetIdleCtrl[k];
        Ctrl_SetTarget(&c, f.v_1[0]);
        const double trq = Ctrl_Calc2(&c, dt, tp->Wheel[k].v);
        const bool twin = trailer_HasTwinTires(td, k) != 0;
        s.TireCont[0].Trq_T2W = trq;
        s.TireCont[1].Trq_T2W = twin ? trq : 0.0;
        const double r = td->Tire[k]->IF.rBelt_eff;
        if (r > 0) s.TireCont[0].Trq_T2W += f.a_1[0] / r * s.Wheel.I[1][1] * (twin ? 2 : 1);
        trailer_WheelEquation(td, k, dt);
    }
}

// The end of the run: the body brought to rest (idle-get), or all motion cleared (reset).
void endStep(tTrailer *tp, tTrailerData *td, bool reset, double dt)
{
    tFrameMotion &f = td->Fr1;
    outLimit(tp, td);
    if (reset) {
        for (double *v : {f.v_0, f.a_0, f.omega_0, f.alpha_0, f.v_1, f.a_1, f.omega_1, f.alpha_1,
                          f.rv_zyx, f.ra_zyx})
            memset(v, 0, 3 * sizeof(double));
        td->ArticulationAngle = td->ArticulationAngleVel = 0;
        restWheels(td);
        for (int j = 0; j < 3; j++) {
            td->Hitch.Frc2Tr_0[j] = td->Hitch.Trq2Tr_0[j] = 0;
            td->Hitch.Frc2Tr_1[j] = td->Hitch.Trq2Tr_1[j] = 0;
        }
        // The centres of mass from the frame at rest: standing where they stood.
        signalsDyn(td);
    } else {
        Vehicle_GetIdle_Calc(&f, &td->GetIdle, dt);
        trailer_Signals_Kin_Calc(td);
        trailer_Dyn_CalcPre(td);
        signalsDyn(td);
        idleWheels(tp, td, dt);
    }
    trailer_trailer2Trailer(tp, td, dt);
}

// One step of one trailer under the environment e.
int step(tTrailer *tp, tTrailerData *td, const tStepEnv &e, double dt)
{
    if (e.coreState == SCState_EndIdleGet) trailer_SimPhase_Set(tp, TrailerSP_EndIdleGet);
    if (e.coreState == SCState_EndIdleSet) trailer_SimPhase_Set(tp, TrailerSP_EndIdleSet);
    if (e.coreState == SCState_Idle) trailer_SimPhase_Set(tp, TrailerSP_Idle);
    const int phase = tp->SimPhase;
    if (phase < TrailerSP_PrepModelKO || phase > TrailerSP_EndIdleSet) {
        trailer_trailer2Trailer(tp, td, dt);
        return 0;
    }
    if (phase == TrailerSP_End || phase == TrailerSP_EndIdleGet) {
        endStep(tp, td, false, dt);
        return 0;
    }
    if (phase == TrailerSP_EndIdleSet) {
        endStep(tp, td, true, dt);
        return 0;
    }
    return normalStep(tp, td, e, dt);
}

tStepEnv gatherEnv(int trailerNo)
{
    tStepEnv e{};
    e.coreState = SimCore.State;
    e.standby = Car.StandbyMode;
    e.verbose = SimCore.Verbose;
    e.now = SimCore.Time;
    e.pwr = trailerNo == 0 && PowerCalcOn ? &PowerDelta.Hitch : nullptr;
    return e;
}

} // namespace

void trailer_Car2trailer(tTrailer *tp, tTrailerData *td)
{
    const auto &c = tp->Coupling;
    memcpy(td->Vhcl.Hitch.t_0, c.t, sizeof c.t);
    memcpy(td->Vhcl.Hitch.v_0, c.v, sizeof c.v);
    memcpy(td->Vhcl.Hitch.a_0, c.a, sizeof c.a);
    memcpy(td->Vhcl.Fr1.Tr2Fr0, c.Tr2Fr0, sizeof c.Tr2Fr0);
    memcpy(td->Vhcl.Fr1.r_zyx, c.r_zyx, sizeof c.r_zyx);
    memcpy(td->Vhcl.Fr1.rv_zyx, c.rv_zyx, sizeof c.rv_zyx);
    memcpy(td->Hitch2.Frc2Tr_0, tp->Hitch2.Frc2Tr, sizeof td->Hitch2.Frc2Tr_0);
    memcpy(td->Hitch2.Trq2Tr_0, tp->Hitch2.Trq2Tr, sizeof td->Hitch2.Trq2Tr_0);
}

int trailer_Calc(tTrailer *tp, tTrailerData *td, double dt)
{
    return step(tp, td, gatherEnv(td->TrailerNo), dt);
}

int Trailer_Calc(double dt)
{
    for (int i = 0; i < Vehicle_nTrailer; i++) {
        tTrailer *tp = Trailer_List[i];
        tTrailerData *td = trailer_list[i];
        if (tp == nullptr || td == nullptr) return -1;
        tTrailer *front = td->TrailerNo > 0 ? Trailer_List[td->TrailerNo - 1] : nullptr;
        trailer_CalcPre(tp, td, front);
        if (trailer_Calc(tp, td, dt) < 0) return -1;
        trailer_CalcPost(tp, td, front, 0);
    }
    return 0;
}
