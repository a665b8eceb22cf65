// Test stand-in of the trailer body equations (the program hands the set-up the real ones): the
// kinds get a kinematics step that turns Fr1 and places the hitch (a drawbar trailer's through its
// turntable and drawbar) and the rear coupling, a dynamics step that counts its calls, and the
// rotation step.
#include "tests/vehicle/trailer/TrailerMV_StandIn.h"

#include "core/num/Vec3.h"

int TrailerMVStandIn_nDyn;

namespace {

void rotation(tTrailerData *tr)
{
    const double *r = tr->Fr1.r_zyx;
    vec3::rotZYX(tr->Fr1.Tr2Fr0, r[0], r[1], r[2]);
}

void kinematics(tTrailerData *tr)
{
    rotation(tr);
    double p[3];
    if (tr->ModelKind > TrailerMdl_Semi3Axle) {
        // Fr1 to the turntable joint, turned by the turntable to the drawbar joint, turned by
        // the drawbar to the hitch.
        double P[3][3], D[3][3];
        vec3::rotZYX(P, 0, 0, tr->Pvt.rz);
        vec3::rotZYX(D, 0, tr->Drw.ry, 0);
        double h[3], d[3];
        vec3::matVec(h, D, tr->Hitch.pos);
        for (int j = 0; j < 3; j++) d[j] = tr->Drw.Joint.pos[j] + h[j];
        vec3::matVec(h, P, d);
        for (int j = 0; j < 3; j++) d[j] = tr->Pvt.Joint.pos[j] + h[j];
        vec3::matVec(p, tr->Fr1.Tr2Fr0, d);
    } else {
        vec3::matVec(p, tr->Fr1.Tr2Fr0, tr->Hitch.pos);
    }
    for (int j = 0; j < 3; j++) tr->Hitch.t_0[j] = tr->Fr1.t_0[j] + p[j];
    vec3::matVec(p, tr->Fr1.Tr2Fr0, tr->Hitch2.pos);
    for (int j = 0; j < 3; j++) tr->Hitch2.t_0[j] = tr->Fr1.t_0[j] + p[j];
}

void dynamics(tTrailerData *)
{
    TrailerMVStandIn_nDyn++;
}

} // namespace

int TrailerMVStandIn_SetFcns(tTrailerData *tr, int modelKind)
{
    if (modelKind < TrailerMdl_Semi1Axle || modelKind > TrailerMdl_Drawbar3Axle) return -1;
    tr->MV_Kin_Calc = kinematics;
    tr->MV_Dyn_Calc = dynamics;
    tr->MV_Fr1_Tr2Fr0_Calc = rotation;
    return 0;
}

int TrailerMVStandIn_CarrierCheck(const tTrailerData *tr)
{
    for (int k = 0; k < tr->nWheel; k++) {
        const tSuspMod &s = tr->SuspMod[k];
        double w[3];
        vec3::matVec(w, s.Carrier.I, s.dOmega_dq0_1);
        const double m = s.Carrier.mass * vec3::dot(s.dCoM_dq0_1, s.dCoM_dq0_1) +
                         vec3::dot(s.dOmega_dq0_1, w);
        if (!(m > 0)) return k;
    }
    return -1;
}
