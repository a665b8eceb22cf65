// Tires of a trailer's wheels: the carrier's motion handed to each tire (a twin tire at its
// offset, moving with the carrier's turn), the tire step of its kind, and its results in the
// wheel's tire-contact block (nothing from a lifted tire once the start has settled). Trailer
// tires compute in the simulation thread. Nothing here allocates.
#include "vehicle/trailer/Trailer_Internal.h"

#include "core/rt/Model.h"
#include "vehicle/Car_Tire.h"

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

void trailer_Tire_Result(tTrailerData *td, int k, int twin, int phase)
{
    tSuspMod &s = td->SuspMod[k];
    const tTireIF &f = (twin ? td->TireTwin[k] : td->Tire[k])->IF;
    // While the start settles the trailer, a tire gives its results even without load.
    const bool prep = phase == TrailerSP_PrepModelKO || phase == TrailerSP_PrepModel ||
                      phase == TrailerSP_PrepOrientation;
    Tire_ResultsToSusp(&s, twin ? 1 : 0, f, prep, td->TrqT2W_withEffRollRadius);
}

void Trailer_Tire_Calc(tTrailerData *td, int k, int twin, int phase, double dt)
{
    tTire *tire = twin ? td->TireTwin[k] : td->Tire[k];
    if (tire->Model == nullptr) return;
    trailer_Tire_CalcPre(td, k, twin, phase);
    tTireIF &f = tire->IF;
    auto *head = static_cast<tTireHead *>(tire->Model);
    const bool ownContact = tire->Desc.Tire_OwnContact != 0;
    if (!ownContact) Tire_Calc_CP(head, &f, dt);
    if (tire->Desc.Calc != nullptr)
        Model_OpAs<int(void *, tTireIF *, double)>(tire->Desc.Calc)(tire->Model, &f, dt);
    if (!ownContact) Tire_Calc_Frc2WC(head, &f, dt);
    trailer_Tire_Result(td, k, twin, phase);
}
