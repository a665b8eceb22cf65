// Tires of a trailer's wheels: the carrier's motion handed to each tire (a twin tire at its
// offset, moving with the carrier's turn), the tire step of its kind, and its results in the
// wheel's tire-contact block (nothing from a lifted tire once the start has settled). Trailer
// tires compute in the simulation thread. Nothing here allocates.
#include "vehicle/trailer/Trailer_Internal.h"

#include "core/rt/Model.h"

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
    auto &b = s.TireCont[twin ? 1 : 0];
    // While the start settles the trailer, a tire gives its results even without load.
    const bool prep = phase == TrailerSP_PrepModelKO || phase == TrailerSP_PrepModel ||
                      phase == TrailerSP_PrepOrientation;
    if (!prep && !(f.Frc_W[2] > 0.0)) {
        for (int i = 0; i < 3; i++) b.FrcC[i] = b.TrqC[i] = b.Frc_W[i] = b.Trq_W[i] = 0.0;
        b.Trq_T2W = b.TrqDamp_T2W = b.TrqRate_T2W = 0.0;
        return;
    }
    b.onRoad = static_cast<char>(f.onRoad);
    b.Radius = f.CP_Dist;
    memcpy(b.P_t_0, f.CP_0, sizeof b.P_t_0);
    memcpy(b.P_v01_W, f.P_v0_W, sizeof b.P_v01_W);
    memcpy(b.CP_0, f.CP_WC_0, sizeof b.CP_0);
    memcpy(b.Z_W_0, f.Nev_0, sizeof b.Z_W_0);
    memcpy(b.FrcC, f.Frc_C, sizeof b.FrcC);
    memcpy(b.Frc_W, f.Frc_W, sizeof b.Frc_W);
    memcpy(b.Trq_W, f.Trq_W, sizeof b.Trq_W);
    // The torque about the spin axis drives the wheel, not the carrier.
    b.TrqC[0] = f.Trq_C[0];
    b.TrqC[1] = 0.0;
    b.TrqC[2] = f.Trq_C[2];
    b.Trq_T2W = f.Trq_C[1];
    if (td->TrqT2W_withEffRollRadius != 0) b.Trq_T2W -= (f.rBelt_eff - f.CP_Dist) * f.Frc_W[0];
    const double lever = td->TrqT2W_withEffRollRadius != 0 ? f.rBelt_eff : f.CP_Dist;
    b.TrqDamp_T2W = lever * f.dFx_dRotv;
    b.TrqRate_T2W = -lever * f.dFx_dt;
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
