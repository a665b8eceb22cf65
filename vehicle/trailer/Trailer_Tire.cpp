// Tires of a trailer's wheels: the carrier's motion to each tire (a twin at its offset, turning
// with the carrier), the kind's step and its results in the wheel's tire-contact block; with
// "Tire.Parallelization" a tire's step in Sim runs as its job, every tire started before the
// first wait. Nothing here allocates.
#include "vehicle/trailer/Trailer_Internal.h"

#include "core/rt/Model.h"
#include "vehicle/Car_Tire.h"
#include "vehicle/tire/TireJob.h"

#include <cstring>

void trailer_Tire_TwinOffsets(tTrailerData *td)
{
    for (int k = 0; k < Trailer_nWheelMax; k++) {
        const tSuspMod &s = td->SuspMod[k];
        const double out = (k % 2 == 0 ? 1 : -1) * s.TwinOffset[1];
        const bool twin = trailer_HasTwinTires(td, k) != 0;
        for (int t = 0; t < 2; t++) {
            double *o = (t == 0 ? td->Tire[k] : td->TireTwin[k])->IF.Twin_t_C;
            o[0] = o[2] = 0;
            o[1] = !twin ? 0.0 : t == 0 ? out : -out;
        }
    }
}

void trailer_Tire_CalcPre(tTrailerData *td, int k, int twin, int phase)
{
    const tSuspMod &s = td->SuspMod[k];
    tTireIF &f = (twin ? td->TireTwin[k] : td->Tire[k])->IF;
    const tFrameMotion &C = s.C;
    memcpy(f.WC_t_0, C.t_0, sizeof f.WC_t_0);
    memcpy(f.FrC_Tr2Fr0, C.Tr2Fr0, sizeof f.FrC_Tr2Fr0);
    const double(&R)[3][3] = C.Tr2Fr0;
    for (int i = 0; i < 3; i++) {
        f.WC_v_C[i] = R[0][i] * C.v_0[0] + R[1][i] * C.v_0[1] + R[2][i] * C.v_0[2];
        f.C_omega_C[i] = R[0][i] * C.omega_0[0] + R[1][i] * C.omega_0[1] + R[2][i] * C.omega_0[2];
    }
    // A tire of a twin pair sits at its offset o from the carrier point: its centre moves by
    // R o and picks up the velocity omega x o of the turning carrier.
    if (trailer_HasTwinTires(td, k)) {
        const double *o = f.Twin_t_C, *w = f.C_omega_C;
        for (int i = 0; i < 3; i++) {
            f.Twin_t_0[i] = R[i][0] * o[0] + R[i][1] * o[1] + R[i][2] * o[2];
            f.WC_t_0[i] += f.Twin_t_0[i];
        }
        f.WC_v_C[0] += w[1] * o[2] - w[2] * o[1];
        f.WC_v_C[1] += w[2] * o[0] - w[0] * o[2];
        f.WC_v_C[2] += w[0] * o[1] - w[1] * o[0];
    }
    if (phase >= TrailerSP_Unknown && phase < TrailerSP_nPhase) f.TireCalcMode = Tire_SimPhase2CalcMode(phase);
    f.Rim_rot = td->WheelAux[k]->rot;
}

namespace {

// A tire's results into its wheel's block (twin: the twin's block); a lifted tire gives nothing
// but while the start settles the trailer.
void tireResult(tSuspMod *s, const tTire *tire, int twin, int phase, int withEffRollRadius)
{
    const tTireIF &f = tire->IF;
    const bool prep = phase == TrailerSP_PrepModelKO || phase == TrailerSP_PrepModel ||
                      phase == TrailerSP_PrepOrientation;
    Tire_ResultsToSusp(s, twin != 0 ? 1 : 0, f, prep, withEffRollRadius);
}

// What follows the motion hand-over, inline or in the tire's job: contact point, the kind,
// forces to the carrier, results out.
void tirePost(tSuspMod *s, tTire *tire, int twin, int phase, int withEffRollRadius, double dt)
{
    tTireIF &f = tire->IF;
    auto *head = static_cast<tTireHead *>(tire->Model);
    const bool ownContact = tire->Desc.Tire_OwnContact != 0;
    if (!ownContact) Tire_Calc_CP(head, &f, dt);
    if (tire->Desc.Calc != nullptr)
        Model_OpAs<int(void *, tTireIF *, double)>(tire->Desc.Calc)(tire->Model, &f, dt);
    if (!ownContact) Tire_Calc_Frc2WC(head, &f, dt);
    tireResult(s, tire, twin, phase, withEffRollRadius);
}

// The job's one number: the trailer's phase, the twin flag and the lever flag of the drive
// torque.
int jobArg(int phase, int twin, int withEffRollRadius)
{
    return 4 * phase + (twin != 0 ? 2 : 0) + (withEffRollRadius != 0 ? 1 : 0);
}

// The step a trailer tire's job runs on its worker.
int tireJobFunc(void *args)
{
    const auto *a = static_cast<const tTireJobArgs *>(args);
    tirePost(a->Wheel, a->Tire, (a->n / 2) % 2, a->n / 4, a->n % 2, a->dt);
    return 0;
}

} // namespace

void trailer_Tire_Result(tTrailerData *td, int k, int twin, int phase)
{
    tireResult(&td->SuspMod[k], twin ? td->TireTwin[k] : td->Tire[k], twin, phase,
               td->TrqT2W_withEffRollRadius);
}

void Trailer_Tire_Calc(tTrailerData *td, int k, int twin, int phase, double dt)
{
    tTire *tire = twin ? td->TireTwin[k] : td->Tire[k];
    if (tire->Model == nullptr) return;
    // The mode of the last step decides: the first step in Sim still runs inline.
    const bool job = tire->Job != nullptr && tire->IF.TireCalcMode == TireCalcSim;
    trailer_Tire_CalcPre(td, k, twin, phase);
    tSuspMod *s = &td->SuspMod[k];
    if (job)
        TireJob_Trailer_Tire_Calc(tire->Job, dt, s, tire, nullptr,
                                  jobArg(phase, twin, td->TrqT2W_withEffRollRadius));
    else
        tirePost(s, tire, twin, phase, td->TrqT2W_withEffRollRadius, dt);
}

int Trailer_Tire_CalcWait(tTrailerData *td, int k, int twin)
{
    tTire *tire = twin ? td->TireTwin[k] : td->Tire[k];
    // Whatever the mode is now, a started job is waited for: the step that leaves Sim still
    // started one.
    int status = 0;
    if (tire->Job != nullptr) TireJob_Wait(tire->Job, &status);
    return status;
}

void Trailer_Tire_SetJobFunc(void)
{
    Tire_Owner.Trailer_Tire_JobFunc = tireJobFunc;
}
