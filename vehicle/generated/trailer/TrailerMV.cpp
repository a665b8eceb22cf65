// Selection of a trailer's body model and the set-up check of its carriers. Test-run start;
// nothing here allocates.
#include "vehicle/generated/trailer/TrailerMV.h"

#include "core/num/Vec3.h"

int TrailerMV_SetFcns(tTrailerData *tr, int modelKind)
{
    // The work area of a trailer is the one of its slot.
    if (tr == nullptr || tr->TrailerNo < 0 || tr->TrailerNo >= Trailer_nMax) return -1;
    switch (modelKind) {
    case TrailerMdl_Semi1Axle:
        tr->MV_Kin_Calc = Trailer_Semi1Axle_MV_Kin_Calc;
        tr->MV_Dyn_Calc = Trailer_Semi1Axle_MV_Dyn_Calc;
        tr->MV_Fr1_Tr2Fr0_Calc = Trailer_Semi1Axle_MV_Fr1_Tr2Fr0_Calc;
        return 0;
    case TrailerMdl_Semi2Axle:
        tr->MV_Kin_Calc = Trailer_Semi2Axle_MV_Kin_Calc;
        tr->MV_Dyn_Calc = Trailer_Semi2Axle_MV_Dyn_Calc;
        tr->MV_Fr1_Tr2Fr0_Calc = Trailer_Semi2Axle_MV_Fr1_Tr2Fr0_Calc;
        return 0;
    case TrailerMdl_Semi3Axle:
        tr->MV_Kin_Calc = Trailer_Semi3Axle_MV_Kin_Calc;
        tr->MV_Dyn_Calc = Trailer_Semi3Axle_MV_Dyn_Calc;
        tr->MV_Fr1_Tr2Fr0_Calc = Trailer_Semi3Axle_MV_Fr1_Tr2Fr0_Calc;
        return 0;
    case TrailerMdl_Drawbar2Axle:
        tr->MV_Kin_Calc = Trailer_Drawbar2Axle_MV_Kin_Calc;
        tr->MV_Dyn_Calc = Trailer_Drawbar2Axle_MV_Dyn_Calc;
        tr->MV_Fr1_Tr2Fr0_Calc = Trailer_Drawbar2Axle_MV_Fr1_Tr2Fr0_Calc;
        return 0;
    case TrailerMdl_Drawbar3Axle:
        tr->MV_Kin_Calc = Trailer_Drawbar3Axle_MV_Kin_Calc;
        tr->MV_Dyn_Calc = Trailer_Drawbar3Axle_MV_Dyn_Calc;
        tr->MV_Fr1_Tr2Fr0_Calc = Trailer_Drawbar3Axle_MV_Fr1_Tr2Fr0_Calc;
        return 0;
    default:
        return -1;
    }
}

int TrailerMV_CarrierCheck(const tTrailerData *tr)
{
    for (int k = 0; k < tr->nWheel && k < Trailer_nWheelMax; k++) {
        const tSuspMod &s = tr->SuspMod[k];
        const double *u = s.dCoM_dq0_1;
        // The partial angular velocity in the carrier's axes, those of its inertia.
        double r[3], Ir = 0;
        for (int i = 0; i < 3; i++)
            r[i] = s.Tr2Fr1[0][i] * s.dOmega_dq0_1[0] + s.Tr2Fr1[1][i] * s.dOmega_dq0_1[1] +
                   s.Tr2Fr1[2][i] * s.dOmega_dq0_1[2];
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) Ir += r[i] * s.Carrier.I[i][j] * r[j];
        // Like the pivot itself: no NaN passes as moving mass.
        if (!(s.Carrier.mass * vec3::dot(u, u) + Ir > 0)) return k;
    }
    return -1;
}
