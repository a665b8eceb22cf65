// Steps of the trailer cycle: the exchange with the towing unit (its hitch motion in, the hitch
// reaction back), the loads, the body signals, the integration of the body coordinates, the
// wheel spin with its brake limit, the output copy and the jackknife check. Simulation thread;
// nothing here allocates, and nothing logs but a jackknife.
#include "vehicle/trailer/Trailer_Internal.h"

#include "core/num/Solver.h"
#include "core/num/Vec3.h"
#include "core/rt/Log.h"
#include "vehicle/Vehicle.h"
#include "vehicle/susp/Car_Susp.h"

#include <cmath>
#include <cstddef>
#include <cstring>

// Carries motion down the chain and forces back up it. The first function copies the motion of the
// unit ahead into Coupling, where a null front stands for the vehicle itself. The steps between
// work on the internal record, and trailer_trailer2Trailer then publishes the result and has the
// hitch reaction written to Coupling. trailer_CalcPost passes that reaction on to the unit ahead,
// so it has to run after the output copy to hand over the current force.
void trailer_CalcPre(tTrailer *tp, const tTrailerData *, const tTrailer *front)
{
    auto &c = tp->Coupling;
    if (front == nullptr) {
        const tVehicle &v = Vehicle;
        memcpy(c.t, v.Hitch.t, sizeof c.t);
        memcpy(c.v, v.Hitch.v, sizeof c.v);
        memcpy(c.a, v.Fr1.a_0, sizeof c.a);
        memcpy(c.r_zyx, v.Fr1.r_zyx, sizeof c.r_zyx);
        memcpy(c.rv_zyx, v.Fr1.rv_zyx, sizeof c.rv_zyx);
        memcpy(c.Tr2Fr0, v.Fr1.Tr2Fr0, sizeof c.Tr2Fr0);
    } else {
        memcpy(c.t, front->Hitch2.t, sizeof c.t);
        memcpy(c.v, front->Hitch2.v, sizeof c.v);
        memcpy(c.a, front->Fr1.a, sizeof c.a);
        memcpy(c.r_zyx, front->Fr1.r_zyx, sizeof c.r_zyx);
        memcpy(c.rv_zyx, front->Fr1.rv_zyx, sizeof c.rv_zyx);
        memcpy(c.Tr2Fr0, front->Fr1.Tr2Fr0, sizeof c.Tr2Fr0);
    }
}

// Returns 1 when the reaction was handed over whole and 0 when it had to be cut to frcMax. A
// frcMax of zero or less means no limit.
int trailer_CalcPost(tTrailer *tp, const tTrailerData *td, tTrailer *front, double frcMax)
{
    double s = 1;
    int within = 1;
    const double f = vec3::norm(tp->Coupling.Frc);
    // Force and torque shrink by the same factor: a force of 4000 under a limit of 1000 gives s =
    // 0.25 for both. The values in Coupling stay uncut.
    if (frcMax > 0 && f > frcMax) s = frcMax / f, within = 0;
    double *frc = front == nullptr ? Vehicle.Hitch.Frc : front->Hitch2.Frc2Tr;
    double *trq = front == nullptr ? Vehicle.Hitch.Trq : front->Hitch2.Trq2Tr;
    for (int j = 0; j < 3; j++) frc[j] = s * tp->Coupling.Frc[j], trq[j] = s * tp->Coupling.Trq[j];

    tVehicleTr &o = VehicleTr[td->TrailerNo];
    memcpy(o.Fr1.t_0, tp->Fr1.t, sizeof o.Fr1.t_0);
    memcpy(o.Fr1.v_0, tp->Fr1.v, sizeof o.Fr1.v_0);
    memcpy(o.Fr1.a_0, tp->Fr1.a, sizeof o.Fr1.a_0);
    memcpy(o.Fr1.r_zyx, tp->Fr1.r_zyx, sizeof o.Fr1.r_zyx);
    memcpy(o.Fr1.rv_zyx, tp->Fr1.rv_zyx, sizeof o.Fr1.rv_zyx);
    memcpy(o.Fr1.Tr2Fr0, tp->Fr1.Tr2Fr0, sizeof o.Fr1.Tr2Fr0);
    memcpy(o.Fr1.omega_0, tp->Fr1.omega_0, sizeof o.Fr1.omega_0);
    memcpy(o.Fr1.alpha_0, tp->Fr1.alpha_0, sizeof o.Fr1.alpha_0);
    // This velocity is that of the Con point, not of the frame origin copied above.
    memcpy(o.v_0, tp->Con.v, sizeof o.v_0);
    memcpy(o.CoM, td->GenBdy1.pos, sizeof o.CoM);
    o.FrontDist = td->LengthF;
    o.RearDist = td->LengthR;
    if (frcMax <= 0) { // the full hand-over; under a force limit the start needs no more
        memcpy(o.a_0, tp->Con.a, sizeof o.a_0);
        memcpy(o.v_1, tp->v_1, sizeof o.v_1);
        memcpy(o.a_1, tp->a_1, sizeof o.a_1);
        o.HitchVirtualActive = tp->Hitch.Virtual.Active;
    }
    return within;
}

// Rebuilds the total load only when a load's mass or position differs from the saved one.
// trailer_Composites_Calc reads the total, so it should follow this step to see a change in the
// same cycle.
void trailer_Loads_Calc(tTrailer *tp, tTrailerData *td)
{
    if (!td->HasLoads) return;
    tBdy *const load[Trailer_nLoad] = {&td->Load0, &td->Load1, &td->Load2};
    bool changed = false;
    for (int n = 0; n < Trailer_nLoad; n++) {
        const tTrailerLoad &l = tp->Load[n];
        // The comparison below covers the whole record, so what is not set here has to be zero. It
        // also makes each load a point mass without inertia of its own.
        tBdy b{};
        b.mass = l.mass;
        b.pos[0] = l.tx, b.pos[1] = l.ty, b.pos[2] = l.tz;
        b.weight = -BDY_GRAVITY * l.mass;
        *load[n] = b;
        if (memcmp(&b, &td->LoadSaved[n], sizeof b) != 0) td->LoadSaved[n] = b, changed = true;
    }
    if (!changed) return;
    // The total is summed from nothing each time, so earlier loads cannot pile up in it.
    Bdy_Clear(&td->Load);
    for (tBdy *b : load) Bdy_Add(&td->Load, b);
    // Rounding of a load taken off leaves no phantom mass behind.
    if (std::fabs(td->Load.mass) < 0.01) td->Load.mass = 0, td->Load.weight = 0;
}

void trailer_Composites_Calc(tTrailerData *td)
{
    // Starting from the stored sum without loads keeps the load from being added again in every
    // cycle.
    td->ConBdy1 = td->ConBdy1Sum;
    Bdy_Add(&td->ConBdy1, &td->Load);
    td->GenBdy1 = td->ConBdy1;
    // All wheel places are added, not just the first nWheel, so the Carrier of an unused place
    // counts with whatever mass it holds.
    for (const tSuspMod &s : td->SuspMod) Bdy_Add(&td->GenBdy1, &s.Carrier);
    memcpy(td->ConBdy1Sensor.pos, td->ConBdy1.pos, sizeof td->ConBdy1Sensor.pos);
    memcpy(td->GenBdy1Sensor.pos, td->GenBdy1.pos, sizeof td->GenBdy1Sensor.pos);
}

void trailer_Signals_Kin_Calc(tTrailerData *td)
{
    tFrameMotion &f = td->Fr1;
    // The third row of Tr2Fr0 is the vertical axis seen from the body, so this turns gravity into
    // body axes. On a level trailer the row is 0, 0, 1 and only the z component remains.
    for (int j = 0; j < 3; j++) f.g_1[j] = -BDY_GRAVITY * f.Tr2Fr0[2][j];
    // The yaw difference is brought back by one turn at most. Yaw angles of 3.1 and -3.1 differ by
    // 6.2, which becomes about -0.083, the short way round.
    double a = f.r_zyx[2] - td->Vhcl.Fr1.r_zyx[2];
    if (a > M_PI)
        a -= 2 * M_PI;
    else if (a < -M_PI)
        a += 2 * M_PI;
    td->ArticulationAngle = a;
    td->ArticulationAngleVel = f.rv_zyx[2] - td->Vhcl.Fr1.rv_zyx[2];
    // On drawbar trailers the body's yaw alone is not enough, so the turn at the pivot is added.
    // This happens after the wrap, so the sum itself is not wrapped again.
    if (td->ModelKind > TrailerMdl_Semi3Axle) {
        td->ArticulationAngle += td->Pvt.rz;
        td->ArticulationAngleVel += td->Pvt.rzv;
    }
    for (int k = 0; k < td->nWheel; k++) SuspMod_Signals_Kin_Calc(&td->SuspMod[k]);
}

// Multiplying by the transposed matrix turns the velocities from Fr0 into body axes, so Tr2Fr0
// must already belong to the current attitude.
void trailer_Dyn_CalcPre(tTrailerData *td)
{
    tFrameMotion &f = td->Fr1;
    vec3::matTVec(f.v_1, f.Tr2Fr0, f.v_0);
    vec3::matTVec(f.omega_1, f.Tr2Fr0, f.omega_0);
}

// Works out the force and torque on each carrier and, in simulation, moves those of fixed carriers
// over to the body.
void trailer_CarrierWrench(tTrailerData *td, int simulate)
{
    for (int k = 0; k < td->nWheel; k++) {
        tSuspMod &m = td->SuspMod[k];
        const bool twin = trailer_HasTwinTires(td, k) != 0;
        double F2[3], T2[3];
        SuspMod_CarrierLoads(&m, twin, F2, T2);
        // About the wheel axis the carrier takes the reactions of the brake and of the external
        // torque on the wheel (Trq_B2C, Trq_DL2C as the step set them) and of the bearing.
        const double I = m.Wheel.I[1][1] * (twin ? 2 : 1);
        SuspMod_CarrierWrench(&m, twin, F2, T2, I, td->WheelAux[k]->rotv,
                              m.Trq_B2C + m.Trq_DL2C - m.Trq_WhlBearing);
        if (!(m.CarrierFixed && simulate)) continue;
        // A fixed carrier carries nothing itself: its wrench acts on the body, taken about the
        // point of the virtual loads, and its travel takes no force.
        const double *F = m.Frc2C_1;
        double r[3], rxF[3];
        // The lever runs from the reference point of the virtual loads to the carrier's present
        // centre of mass, which is its design position plus its displacement.
        for (int i = 0; i < 3; i++) r[i] = m.CoM_Design_1[i] + m.dCoM_1[i] - td->Virtual.Frc.pos[i];
        vec3::cross(rxF, r, F);
        for (int i = 0; i < 3; i++) {
            m.FixFrc_1[i] = F[i];
            m.FixTrq_1[i] = m.Trq2C_1[i];
            // These totals are only added to here, so they must be reset before each step or the
            // loads of earlier steps would remain in them.
            td->Virtual.FrcTot_1[i] += F[i];
            td->Virtual.TrqTot_1[i] += m.Trq2C_1[i] + rxF[i];
            // With the load now on the body, leaving it on the carrier as well would count it
            // twice.
            m.Frc2C_2[i] = m.Trq2C_2[i] = 0.0;
        }
        m.GenFrc0 = 0.0;
        m.FrcEl.AxleFrc = 0.0;
    }
}

// Finds the generalised forces that keep fixed carriers still in the equation system A, B and adds
// them to the carriers' own. A and B must be assembled first. A result of zero or less from the
// solver is passed on with no carrier changed.
int trailer_FixedCarrierHold(tTrailerData *td)
{
    // The first six rows belong to the body, and drawbar trailers add two for the pivot and the
    // drawbar. Wheel 3 is therefore row 9 on a semitrailer and row 11 on a drawbar trailer.
    const int off = td->ModelKind > TrailerMdl_Semi3Axle ? 8 : 6;
    const int n = off + td->nWheel;
    bool fixed[Trailer_nEqnMax] = {};
    for (int k = 0; k < td->nWheel; k++)
        if (td->SuspMod[k].CarrierFixed) fixed[off + k] = true;
    double hold[Trailer_nEqnMax] = {};
    const int nFixed = m_HeldForces(n, td->A, Trailer_nEqnMax, td->B, fixed, hold);
    if (nFixed <= 0) return nFixed;
    // In simulation trailer_CarrierWrench sets this force to zero for a fixed carrier, so that
    // call must come before this one or it would erase the holding force.
    for (int k = 0; k < td->nWheel; k++)
        if (fixed[off + k]) td->SuspMod[k].GenFrc0 += hold[off + k];
    return nFixed;
}

void trailer_Integrate(tTrailerData *td, int standby, double dt)
{
    tFrameMotion &f = td->Fr1;
    const bool drawbar = td->ModelKind > TrailerMdl_Semi3Axle;
    if (!standby) {
        for (int j = 0; j < 3; j++) {
            // The velocity is advanced first and the position then uses the new value. With v = 2,
            // a = 10 and dt = 0.001, v becomes 2.01 and the position grows by 0.00201.
            f.v_0[j] += f.a_0[j] * dt;
            f.t_0[j] += f.v_0[j] * dt;
            f.rv_zyx[j] += f.ra_zyx[j] * dt;
            f.r_zyx[j] += f.rv_zyx[j] * dt;
        }
        if (drawbar) {
            // Here the position comes first, but the new velocity is formed inside the bracket, so
            // the scheme is the same as for the body.
            td->Pvt.rz += (td->Pvt.rza * dt + td->Pvt.rzv) * dt;
            td->Pvt.rzv += td->Pvt.rza * dt;
            td->Drw.ry += (td->Drw.rya * dt + td->Drw.ryv) * dt;
            td->Drw.ryv += td->Drw.rya * dt;
        }
    } else {
        // In standby the body keeps its pose. Its roll and pitch rates are cleared, while the yaw
        // rate and v_0 keep their values.
        f.rv_zyx[0] = 0, f.rv_zyx[1] = 0;
        if (drawbar) td->Pvt.rzv = 0, td->Drw.ryv = 0;
    }
    // The carriers are integrated in standby too, so the suspension can still move under a body at
    // rest.
    for (int k = 0; k < td->nWheel; k++) {
        tSuspMod &s = td->SuspMod[k];
        if (s.CarrierFixed) {
            s.q0 = 0, s.q0p = 0;
        } else {
            s.q0 += (s.q0pp * dt + s.q0p) * dt;
            s.q0p += s.q0pp * dt;
        }
    }
}

// Advances the spin of wheel k by one step and returns the new speed. The brake torque chosen here
// is kept in TrqBrake.
double trailer_WheelEquation(tTrailerData *td, int k, double dt)
{
    const tSuspMod &s = td->SuspMod[k];
    tTrailerWheelAux &w = *td->WheelAux[k];
    const double I = s.Wheel.I[1][1] * (trailer_HasTwinTires(td, k) ? 2 : 1);
    // The second tire is added without a test for twins, so its torque has to be zero on a single
    // wheel.
    const double T = s.TireCont[0].Trq_T2W + s.TireCont[1].Trq_T2W;
    const double Tb = s.Trq_WhlBearing;
    double Te = w.TrqExt;
    double brake = 0;
    if (w.TrqBrakeMax > 0 && dt > 0 && I > 0) {
        // The torque that stops the wheel in this step: the brake holds up to it, never more,
        // so it never turns the wheel backwards.
        const double H = I * w.rotv / dt + T + Tb + Te;
        // With I = 1, rotv = 2, dt = 0.001 and no other torque, H is 2000. A brake limit of 1500
        // gives -1500 and leaves the wheel at 0.5; a limit of 3000 gives just -2000 and stops it
        // at 0. On a standing wheel H is the sum of the other torques, and the brake cancels it up
        // to its limit.
        const double g = w.TrqBrakeMax > std::fabs(H) ? std::fabs(H) : std::fabs(w.TrqBrakeMax);
        brake = H < 0 ? g : -g;
    }
    Te += brake;
    w.TrqBrake = brake;
    // Without inertia the acceleration is zero and the wheel keeps its speed.
    w.rota = I > 0 ? (T + Te + Tb) / I : 0;
    w.rotv += w.rota * dt;
    w.rot += dt * w.rotv;
    return w.rotv;
}

// Publishes the step's results, so it belongs after the internal record has been brought up to
// date.
void trailer_trailer2Trailer(tTrailer *tp, tTrailerData *td, double dt)
{
    const tFrameMotion &f = td->Fr1;
    memcpy(tp->Fr1.t, f.t_0, sizeof tp->Fr1.t);
    memcpy(tp->Fr1.v, f.v_0, sizeof tp->Fr1.v);
    memcpy(tp->Fr1.a, f.a_0, sizeof tp->Fr1.a);
    memcpy(tp->Fr1.r_zyx, f.r_zyx, sizeof tp->Fr1.r_zyx);
    memcpy(tp->Fr1.rv_zyx, f.rv_zyx, sizeof tp->Fr1.rv_zyx);
    memcpy(tp->Fr1.Tr2Fr0, f.Tr2Fr0, sizeof tp->Fr1.Tr2Fr0);
    memcpy(tp->Fr1.omega_0, f.omega_0, sizeof tp->Fr1.omega_0);
    memcpy(tp->Fr1.alpha_0, f.alpha_0, sizeof tp->Fr1.alpha_0);
    // The motion the sensor framework's frame registry reads (its own members follow).
    memcpy(&td->FrameOut, &f, offsetof(tFrameMotion, Ext));
    for (int k = 0; k < td->nWheel; k++)
        memcpy(&td->CarrierFrameOut[k], &td->SuspMod[k].C, offsetof(tFrameMotion, Ext));
    if (td->ModelKind > TrailerMdl_Semi3Axle) {
        tp->Pvt.rz = td->Pvt.rz, tp->Pvt.rzv = td->Pvt.rzv, tp->Pvt.rza = td->Pvt.rza;
        tp->Drw.ry = td->Drw.ry, tp->Drw.ryv = td->Drw.ryv, tp->Drw.rya = td->Drw.rya;
    }
    const tTrailerPnt &c = td->ConBdy1Pnt;
    memcpy(tp->Con.t, c.t_0, sizeof tp->Con.t);
    memcpy(tp->Con.v, c.v_0, sizeof tp->Con.v);
    memcpy(tp->Con.a, c.a_0, sizeof tp->Con.a);
    memcpy(tp->v_1, c.v_1, sizeof tp->v_1);
    memcpy(tp->a_1, c.a_1, sizeof tp->a_1);
    const double *v = c.v_0, *a = c.a_0;
    tp->v = vec3::norm(v);
    tp->vHori = std::hypot(v[0], v[1]);
    // n is the direction of travel in the plane. At practically no speed it is not scaled to
    // length one, so both accelerations below come out near zero and nothing is divided by zero.
    double n[2] = {v[0], v[1]};
    if (tp->vHori > 1e-7) n[0] /= tp->vHori, n[1] /= tp->vHori;
    // The acceleration is split along and across the path. Moving along x with a = (1, 2) gives
    // atHori = 1 and alHori = 2, positive to the left.
    tp->atHori = n[0] * a[0] + n[1] * a[1];
    tp->alHori = n[0] * a[1] - n[1] * a[0];
    const double yaw = f.r_zyx[2];
    // The old angle has to be read before it is overwritten, as the rate below is the difference
    // of the two.
    const double prev = tp->SideSlipAngle;
    // The velocity is turned by the yaw angle into the trailer's heading, so v = (10, 1) at yaw 0
    // gives about 0.1 rad. At a speed of 1 or less the angle is set to zero, since the direction
    // of such a slow motion says little.
    tp->SideSlipAngle = tp->vHori > 1 ? std::atan2(v[1] * std::cos(yaw) - v[0] * std::sin(yaw),
                                                   v[0] * std::cos(yaw) + v[1] * std::sin(yaw))
                                      : 0;
    // The same angle counted from 0 to 2 pi: -0.1 becomes about 6.18.
    tp->SideSlipAngle2 = tp->SideSlipAngle < 0 ? tp->SideSlipAngle + 2 * M_PI : tp->SideSlipAngle;
    tp->SideSlipAngleVel = dt > 0 ? (tp->SideSlipAngle - prev) / dt : 0;
    tp->SSAngle = tp->SideSlipAngle; // its velocity is the centre of mass's
    tp->Roll = f.r_zyx[0], tp->RollVel = f.rv_zyx[0], tp->RollAcc = f.ra_zyx[0];
    tp->Pitch = f.r_zyx[1], tp->PitchVel = f.rv_zyx[1], tp->PitchAcc = f.ra_zyx[1];
    tp->Yaw = f.r_zyx[2], tp->YawVel = f.rv_zyx[2], tp->YawAcc = f.ra_zyx[2];
    memcpy(tp->Hitch.t, td->Hitch.t_0, sizeof tp->Hitch.t);
    memcpy(tp->Hitch.v, td->Hitch.v_0, sizeof tp->Hitch.v);
    memcpy(tp->Hitch2.t, td->Hitch2.t_0, sizeof tp->Hitch2.t);
    memcpy(tp->Hitch2.v, td->Hitch2.v_0, sizeof tp->Hitch2.v);
    // Fills Coupling.Frc and Coupling.Trq, which trailer_CalcPost reads.
    Trailer_Hitch_Reaction(tp, td);

    // Covers unused wheel places as well, so Tire and WheelAux need valid pointers for all of
    // them, as Trailer_ArraysInit sets.
    for (int k = 0; k < Trailer_nWheelMax; k++) {
        const tSuspMod &s = td->SuspMod[k];
        const tTrailerWheelAux &w = *td->WheelAux[k];
        tTrailerWheelOut &o = tp->Wheel[k];
        tTrailerCarrierOut &cr = tp->Carrier[k];
        const tTire &tire = *td->Tire[k];
        const double side = k % 2 == 0 ? -1 : 1; // camber and toe count outwards on the left
        o.vx = s.TireCont[0].P_v01_W[0], o.vy = s.TireCont[0].P_v01_W[1], o.vz = s.TireCont[0].P_v01_W[2];
        o.WheelSpd = w.rotv;
        o.rot = w.rot;
        // The speed the wheel would roll at without slip: 30 rad/s on a radius of 0.3 gives 9.
        // Without a tire model there is no radius and the result is 0.
        o.v = tire.Model != nullptr ? w.rotv * ((const tTireHead *)tire.Model)->KinRollRadius : 0;
        o.WheelTurnSpd = tire.IF.Rim_turnv;
        o.muRoad = tire.IF.muRoad;
        o.InclinAngle = tire.IF.InclinAngle;
        o.SlipAngle = tire.IF.Alpha;
        o.LongSlip = tire.IF.Slp;
        o.TurnSlip = tire.IF.TurnSlp;
        o.Radius = s.TireCont[0].Radius;
        o.Fx = s.TireCont[0].Frc_W[0], o.Fy = s.TireCont[0].Frc_W[1], o.Fz = s.TireCont[0].Frc_W[2];
        o.TrqOvert = s.TireCont[0].Trq_W[0], o.TrqRoll = s.TireCont[0].Trq_W[1];
        o.TrqAlign = s.TireCont[0].Trq_W[2];
        memcpy(cr.t, s.C.t_0, sizeof cr.t);
        memcpy(cr.r, s.C.r_zyx, sizeof cr.r);
        memcpy(cr.a_0, s.C.a_0, sizeof cr.a_0);
        o.Camber = side * s.Kin_tot[SuspKin_rx];
        cr.Toe = side * s.Kin_tot[SuspKin_rz];
        // On a single wheel the TwinWheel record is left as it was.
        if (!trailer_HasTwinTires(td, k)) continue;
        tTrailerWheelOut &q = tp->TwinWheel[k];
        const tTire &twin = *td->TireTwin[k];
        // Both tires turn as one wheel, so the twin takes over motion and camber from the first.
        // Its slip, road friction and forces come from its own tire.
        q.vx = o.vx, q.vy = o.vy, q.vz = o.vz, q.WheelSpd = o.WheelSpd, q.Camber = o.Camber;
        q.rot = o.rot;
        q.muRoad = twin.IF.muRoad;
        q.WheelTurnSpd = o.WheelTurnSpd;
        q.InclinAngle = twin.IF.InclinAngle;
        q.SlipAngle = twin.IF.Alpha;
        q.LongSlip = twin.IF.Slp;
        q.TurnSlip = twin.IF.TurnSlp;
        q.Radius = s.TireCont[1].Radius;
        q.v = twin.Model != nullptr ? w.rotv * ((const tTireHead *)twin.Model)->KinRollRadius : 0;
        q.Fx = s.TireCont[1].Frc_W[0], q.Fy = s.TireCont[1].Frc_W[1], q.Fz = s.TireCont[1].Frc_W[2];
        q.TrqOvert = s.TireCont[1].Trq_W[0], q.TrqRoll = s.TireCont[1].Trq_W[1];
        q.TrqAlign = s.TireCont[1].Trq_W[2];
    }
}

// Returns 1 and logs when the articulation angle is beyond its limit, else 0. The angle is the one
// last set by trailer_Signals_Kin_Calc.
int trailer_ArticulationCheck(const tTrailer *tp, const tTrailerData *td)
{
    // The limit matters only while the real hitch carries the trailer in simulation, so a factor
    // of zero or an active virtual hitch skips the check.
    if (tp->SimPhase != TrailerSP_Sim || tp->HitchFrcFactor == 0 || tp->Hitch.Virtual.Active) return 0;
    const double a = td->ArticulationAngle, amax = td->ArticulationAngle_max;
    // The limit itself still passes. An angle that is not a number fails both comparisons and is
    // therefore reported.
    if (a <= amax && a >= -amax) return 0;
    LogErrF(EC_TrailerArtAngle, "Trailer articulation angle too large (alpha=%6.2fdeg > %6.2fdeg)",
            a * num::Rad2DegShort, amax * num::Rad2DegShort);
    return 1;
}
