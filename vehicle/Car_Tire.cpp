// The car's tire calls (see Car_Tire.h): the carrier motion into a tire's interface, the tire's
// post step with the copy of its results into the wheel-suspension record and its power terms,
// the hand-over of that post step to the tire's job and the wait for it, the batch of the tires
// whose kinds compute them together, the single-tire forms, the state hooks and the deletion of
// all tires. Cycle thread; tire_CalcPost also runs in a tire job's worker, where it writes only
// its own tire, contact block and power terms. Nothing here allocates per cycle.
#include "vehicle/Car_Tire.h"

#include "core/num/Vec3.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/Car.h"
#include "vehicle/records/TireNo.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/pt/frame/PowerTrain.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/tire/Tire.h"
#include "vehicle/tire/TireJob.h"

#include <algorithm>
#include <cstring>

tTire Car_TireTab[12][2];

namespace {

using vec3::dot;

// Column k of a row-major rotation matrix.
void column(const double m[3][3], int k, double c[3])
{
    for (int i = 0; i < 3; i++) c[i] = m[i][k];
}

// The vehicle slot of a wheel-suspension record (its tire number), -1 when it has none.
int slotOf(const tSuspMod *susp)
{
    return susp->iTire >= 0 && susp->iTire < CarModel_nSuspMod ? susp->iTire : -1;
}

// Wheel slots of the vehicle (n of the tire calls).
int nSlots()
{
    return std::clamp(Vehicle.Cfg.nWheels, 0, static_cast<int>(CarModel_nSuspMod));
}

// A tire's interface and contact block belong to its running job until it was waited for.
void collectJob(tTire *tire)
{
    if (tire->Job != nullptr && tire->Job->Busy) TireJob_Wait(tire->Job, nullptr);
}

// The seven power terms of one tire from the results just copied into its contact block.
void powerTerms(const tTireIF &f, const tSuspMod &susp, const double Trq_W[3], tPowerDeltaTire &p)
{
    const double *F = f.Frc_W, *v = f.P_v0_W;
    const double *wC = susp.C.omega_0, *vC = susp.C.v_0;
    double xW[3], zW[3], yC[3];
    column(f.FrW_Tr2Fr0, 0, xW);
    column(f.FrW_Tr2Fr0, 2, zW);
    column(susp.C.Tr2Fr0, 1, yC);
    p.LongSlip = (f.vBelt - v[0]) * F[0];
    p.LatSlip = -F[1] * v[1];
    p.VertDefl = -F[2] * dot(f.Nev_0, vC);
    p.CambDefl = -Trq_W[0] * dot(xW, wC);
    p.RollResist = -Trq_W[1] * f.Rim_rotv;
    p.ToeSlip = -Trq_W[2] * dot(zW, wC) - f.Rim_rotv * Trq_W[2] * dot(zW, yC);
    p.Total = p.LongSlip + p.LatSlip + p.VertDefl + p.CambDefl + p.RollResist + p.ToeSlip;
}

} // namespace

void Tire_CalcPre(double, tSuspMod *susp, tTire *tire, tRoadInst *)
{
    if (susp == nullptr || tire == nullptr) return;
    collectJob(tire);
    tTireIF &f = tire->IF;
    // Carrier motion: position in Fr0, velocities in the carrier's own axes.
    const tFrameMotion &C = susp->C;
    std::memcpy(f.WC_t_0, C.t_0, sizeof f.WC_t_0);
    std::memcpy(f.FrC_Tr2Fr0, C.Tr2Fr0, sizeof f.FrC_Tr2Fr0);
    const double(&R)[3][3] = C.Tr2Fr0;
    for (int i = 0; i < 3; i++) {
        f.WC_v_C[i] = R[0][i] * C.v_0[0] + R[1][i] * C.v_0[1] + R[2][i] * C.v_0[2];
        f.C_omega_C[i] = R[0][i] * C.omega_0[0] + R[1][i] * C.omega_0[1] + R[2][i] * C.omega_0[2];
    }

    // On an axle with twin tires both tires sit at their offset o from the carrier point: the
    // centre moves by Tr2Fr0 o and picks up the velocity omega x o of the turning carrier.
    const int slot = slotOf(susp);
    if (slot >= 0 && car_HasTwinTire(slot)) {
        const double *o = f.Twin_t_C, *w = f.C_omega_C;
        for (int i = 0; i < 3; i++) {
            f.Twin_t_0[i] = R[i][0] * o[0] + R[i][1] * o[1] + R[i][2] * o[2];
            f.WC_t_0[i] += f.Twin_t_0[i];
        }
        f.WC_v_C[0] += w[1] * o[2] - w[2] * o[1];
        f.WC_v_C[1] += w[2] * o[0] - w[0] * o[2];
        f.WC_v_C[2] += w[0] * o[1] - w[1] * o[0];
    }

    f.TireCalcMode = Tire_SimPhase2CalcMode(static_cast<int>(Car.SimPhase));

    // The rim turns with the wheel of the slot once the car leaves its preparation; during the
    // start ramps of the core at the configured start speed.
    if (slot >= 0 && Car.SimPhase > CarPhase_PrepWhlRoad) {
        const bool ramp =
            SimCore.State == SCState_StartSim || SimCore.State == SCState_StartLastCycle;
        f.Rim_rotv = ramp ? Vehicle.Cfg.WheelRotv0[slot] : susp->Rotv;
        f.Rim_rot = susp->Rot;
    }
}

bool Tire_ResultsToSusp(tSuspMod *susp, int twin, const tTireIF &f, bool prep, int withEffRollRadius)
{
    auto &b = susp->TireCont[twin];
    // A tire that has lifted off carries nothing; where it last touched the road stays known.
    if (!prep && !(f.Frc_W[2] > 0.0)) {
        for (int i = 0; i < 3; i++) b.FrcC[i] = b.TrqC[i] = b.Frc_W[i] = b.Trq_W[i] = 0.0;
        b.Trq_T2W = b.TrqDamp_T2W = b.TrqRate_T2W = b.Lever = 0.0;
        return false;
    }

    b.onRoad = static_cast<char>(f.onRoad);
    b.Radius = f.CP_Dist;
    std::memcpy(b.P_t_0, f.CP_0, sizeof b.P_t_0);
    std::memcpy(b.P_v01_W, f.P_v0_W, sizeof b.P_v01_W);
    std::memcpy(b.CP_0, f.CP_WC_0, sizeof b.CP_0);
    std::memcpy(b.Z_W_0, f.Nev_0, sizeof b.Z_W_0);
    std::memcpy(b.FrcC, f.Frc_C, sizeof b.FrcC);
    std::memcpy(b.Frc_W, f.Frc_W, sizeof b.Frc_W);
    std::memcpy(b.Trq_W, f.Trq_W, sizeof b.Trq_W);
    // The torque about the spin axis drives the wheel ("Trq_T2W"), not the carrier.
    b.TrqC[0] = f.Trq_C[0];
    b.TrqC[1] = 0.0;
    b.TrqC[2] = f.Trq_C[2];
    b.Trq_T2W = f.Trq_C[1];
    if (withEffRollRadius != 0) b.Trq_T2W -= (f.rBelt_eff - f.CP_Dist) * f.Frc_W[0];
    // The force acts on the wheel with the lever of Trq_T2W, against the spin: Trq_T2W falls by
    // lever x dFx_dRotv per rad/s of spin.
    const double lever = withEffRollRadius != 0 ? f.rBelt_eff : f.CP_Dist;
    b.Lever = lever;
    b.TrqDamp_T2W = lever * f.dFx_dRotv;
    b.TrqRate_T2W = -lever * f.dFx_dt;
    return true;
}

namespace {

// The post step around the kind's Calc: the contact point before it, the force transfer and
// the results after it.
void postContact(double dt, tTire *tire)
{
    if (tire->Desc.Tire_OwnContact == 0)
        Tire_Calc_CP(static_cast<tTireHead *>(tire->Model), &tire->IF, dt);
}

void postResults(double dt, tSuspMod *susp, tTire *tire)
{
    tTireIF &f = tire->IF;
    auto *head = static_cast<tTireHead *>(tire->Model);
    if (tire->Desc.Tire_OwnContact == 0) Tire_Calc_Frc2WC(head, &f, dt);

    const int twin = head->Twin != 0 ? 1 : 0;
    auto &b = susp->TireCont[twin];
    const unsigned phase = Car.SimPhase;
    const bool prep = phase == CarPhase_PrepModelKO || phase == CarPhase_PrepModel ||
                      phase == CarPhase_PrepOrientation;

    if (!Tire_ResultsToSusp(susp, twin, f, prep, car.TrqT2W_withEffRollRadius)) return;

    if (PowerCalcOn == 0) return;
    const int slot = slotOf(susp);
    const int group = twin ? Car_GetTwinTireIndex(slot) : slot;
    if (group < 0) return;
    powerTerms(f, *susp, b.Trq_W, twin ? PowerDelta.TireTwin[group] : PowerDelta.Tire[group]);
}

// The tires whose kinds compute them together, made once the car's tires exist: every slot
// below the wheel count, its twin after it, as the cycle takes them.
struct tCarTireBatch {
    tTireBatch Batch;
    int n;                         // tires listed
    tTire *Tire[Tire_BatchMax];    // the car's tires in that order
    tSuspMod *Susp[Tire_BatchMax]; // their wheels
} carBatch;

} // namespace

void tire_CalcPost(double dt, tSuspMod *susp, tTire *tire, tRoadInst *)
{
    if (susp == nullptr || tire == nullptr || tire->Model == nullptr) return;
    postContact(dt, tire);
    if (tire->Desc.Calc != nullptr)
        Model_OpAs<int(void *, tTireIF *, double)>(tire->Desc.Calc)(tire->Model, &tire->IF, dt);
    postResults(dt, susp, tire);
}

void Tire_CalcPost(double dt, tSuspMod *susp, tTire *tire, tRoadInst *road)
{
    if (susp == nullptr || tire == nullptr) return;
    if (tire->Job != nullptr && tire->IF.TireCalcMode == TireCalcSim) {
        TireJob_CalcPost(tire->Job, dt, susp, tire, road);
        return;
    }
    collectJob(tire);
    tire_CalcPost(dt, susp, tire, road);
}

int Tire_Batch_NewCar(void)
{
    Tire_Batch_DeleteCar();
    tCarTireBatch &c = carBatch;
    for (int i = 0; i < nSlots(); i++)
        for (int k = 0; k < 2; k++) {
            tTire *t = &Car_TireTab[i][k];
            if (t->Model == nullptr || (k == 1 && !car_HasTwinTire(i))) continue;
            c.Tire[c.n] = t;
            c.Susp[c.n] = &car.SuspMod[i];
            c.n++;
        }
    return Tire_Batch_New(&c.Batch, c.Tire, c.n);
}

void Tire_Batch_DeleteCar(void)
{
    Tire_Batch_Delete(&carBatch.Batch);
    carBatch = tCarTireBatch{};
}

void Tire_CalcPostBatch(double dt)
{
    tCarTireBatch &c = carBatch;
    for (int k = 0; k < c.n; k++)
        if (c.Tire[k]->Batched) postContact(dt, c.Tire[k]);
    Tire_Batch_Calc(&c.Batch, dt);
    for (int k = 0; k < c.n; k++)
        if (c.Tire[k]->Batched) postResults(dt, c.Susp[k], c.Tire[k]);
}

int Tire_CalcWait(double, tSuspMod *, tTire *tire, tRoadInst *)
{
    // Only a started job is pending: any other tire returns at once.
    int status = 0;
    if (tire != nullptr && tire->Job != nullptr) TireJob_Wait(tire->Job, &status);
    return status;
}

void Tire_Calc(double dt, tSuspMod *susp, tTire *tire, tRoadInst *road)
{
    Tire_CalcPre(dt, susp, tire, road);
    tire_CalcPost(dt, susp, tire, road);
}

void Tire_Calc_No(double dt, int slot, int twin)
{
    if (slot < 0 || slot >= CarModel_nSuspMod) return;
    Tire_Calc(dt, &car.SuspMod[slot], &Car_TireTab[slot][twin != 0 ? 1 : 0], Env.Road);
}

int Tire_JobFunc(void *args)
{
    const auto *a = static_cast<const tTireJobArgs *>(args);
    tire_CalcPost(a->dt, a->Wheel, a->Tire, a->Road);
    return 0;
}

// ---- state hooks ----

namespace {

int runHook(int slot, bool save)
{
    if (slot < 0 || slot >= Tire_nStateHooks) return 0;
    const tTireStateHooks &h = Tire_StateHooks[slot];
    const tTireStateFunc fn = save ? h.SaveState : h.LoadState;
    tTire *t = &Car_TireTab[slot][0];
    return fn != nullptr ? fn(t->Model, t) : 0;
}

// Every slot of the vehicle in order; the first non-zero result, after all were called.
int runHooks(bool save)
{
    int rv = 0;
    for (int i = 0; i < nSlots(); i++) {
        const int r = runHook(i, save);
        if (rv == 0) rv = r;
    }
    return rv;
}

} // namespace

int Tire_SaveState_TireNo(int slot)
{
    return runHook(slot, true);
}

int Tire_LoadState_TireNo(int slot)
{
    return runHook(slot, false);
}

int Tire_SaveState_All(void)
{
    return runHooks(true);
}

int Tire_LoadState_All(void)
{
    return runHooks(false);
}

void Tire_Cleanup(void)
{
    // Every record of the table, used or not, so that the next vehicle finds it as new.
    Tire_Batch_DeleteCar();
    Tire_New_Forget();
    for (int i = 0; i < CarModel_nSuspMod; i++) {
        for (int k = 0; k < 2; k++) {
            Tire_Delete(&Car_TireTab[i][k]);
            Tire_SetHandle(i, k, nullptr);
        }
        Tire_SetStateHooks(i, nullptr, nullptr);
    }
}
