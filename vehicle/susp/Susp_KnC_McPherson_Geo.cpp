// The McPherson axle's set-up geometry: body reference
// points, joint and marker vectors, the damper's frame, the lumped carrier of the mass check
// and the bytes of the animation message. Test-run start only; allocates nothing.
#include "vehicle/susp/Susp_KnC_McPherson.h"

#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/susp/SuspMBS_Utils.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"

#include <cmath>
#include <cstdint>
#include <cstring>

using vec3::cross;
using vec3::norm;

int McPherson_Damper_TrDamp2BdyCalc(const double u[3], double Tr[3][3])
{
    static const double ex[3] = {1, 0, 0};
    double ea[3], eb[3];
    cross(ea, ex, u);
    const double la = norm(ea);
    if (!(la > 1e-9)) return -1;
    for (double &e : ea) e /= la;
    cross(eb, u, ea);
    const double lb = norm(eb);
    for (double &e : eb) e /= lb;
    for (int i = 0; i < 3; i++) {
        Tr[i][0] = eb[i];
        Tr[i][1] = u[i];
        Tr[i][2] = ea[i];
    }
    return 0;
}

int McPherson_SideGeo(const tMcPhersonPts *p, tMcPhersonSideGeo *g)
{
    *g = tMcPhersonSideGeo{};
    g->CarrierRef[0] = p->Wheel[0];
    g->CarrierRef[1] = 0.5 * (p->Wheel[1] + p->BallJoint[1]);
    g->CarrierRef[2] = p->Wheel[2];
    vec3::mid(g->DamperRef, p->DampUpp, p->DampLow);
    double bushMid[3];
    vec3::mid(bushMid, p->WishF, p->WishR);
    vec3::mid(g->WishRef, p->BallJoint, bushMid);
    vec3::mid(g->RodRef, p->RodRack, p->RodJoint);
    vec3::mid(g->LinkRef, p->LinkWC, p->BarLink);

    double d[3];
    vec3::sub(d, p->DampUpp, p->DampLow);
    const double l = norm(d);
    if (!(l > 0)) return -1;
    for (int i = 0; i < 3; i++) g->DampAxis[i] = d[i] / l;
    if (McPherson_Damper_TrDamp2BdyCalc(g->DampAxis, g->TrDamp2Bdy) < 0) return -1;
    g->Lever = p->BarJoint[0] - p->BarLink[0];

    vec3::sub(g->StrRod2Carrier, p->RodJoint, g->RodRef);
    vec3::sub(g->Wishbn2Carrier, p->BallJoint, g->WishRef);
    vec3::sub(g->Carrier2Wheel, p->Wheel, g->CarrierRef);
    vec3::sub(g->Carrier2Wishbn, p->BallJoint, g->CarrierRef);
    vec3::sub(g->Carrier2StrRod, p->RodJoint, g->CarrierRef);
    vec3::sub(g->Carrier2Damper, g->DamperRef, g->CarrierRef);
    vec3::sub(g->StBar2StLink, p->BarLink, p->BarJoint);
    vec3::sub(g->StLink2StBar, p->BarLink, g->LinkRef);

    vec3::sub(g->Carrier2StLink, p->LinkWC, g->CarrierRef);
    vec3::sub(g->SpringFrc2WC, p->SpringLow, g->CarrierRef);
    vec3::sub(g->DampFrc2WC, p->DampLow, g->CarrierRef);
    vec3::sub(g->Damp2Vhcl, p->TopMount, g->DamperRef);
    vec3::sub(g->SpringFrc2Damp, p->SpringUpp, g->DamperRef);
    vec3::sub(g->DampFrc2Damp, p->DampUpp, g->DamperRef);
    vec3::sub(g->Wishbn2VhclF, p->WishF, g->WishRef);
    vec3::sub(g->Wishbn2VhclR, p->WishR, g->WishRef);
    vec3::sub(g->StrRod2StrRack, p->RodRack, g->RodRef);
    vec3::sub(g->StLink2Carrier, p->LinkWC, g->LinkRef);
    return 0;
}

void McPherson_RackRef(const tMcPhersonPts *l, const tMcPhersonPts *r, double ref[3])
{
    vec3::mid(ref, l->RodRack, r->RodRack);
}

void McPherson_LumpedCarrier(const tMcPhersonSideBodies *b, const tMcPhersonPts *p,
                             const tMcPhersonSideGeo *g, tBdy *out)
{
    *out = b->Carrier;
    Bdy_Add(out, &b->Link);
    auto share = [](const double from[3], const double to[3]) {
        double d[3];
        vec3::sub(d, to, from);
        const double l = norm(d);
        return Calc_MassDistribFacForAngle(l > 0 ? std::asin(d[2] / l) : 0.0);
    };
    double bushMid[3];
    vec3::mid(bushMid, p->WishF, p->WishR);
    Bdy_AddRed(out, &b->Damper, share(p->DampLow, p->DampUpp));
    Bdy_AddRed(out, &b->Rod, share(p->RodJoint, p->RodRack));
    Bdy_AddRed(out, &b->Wish, share(p->BallJoint, bushMid));
    // The lumped inertia is about its centre of mass; taken to the carrier's reference point
    // by the parallel-axis rule, which adds m d^2 (a shift towards the centre of mass, as
    // Bdy_CoMShift makes, would subtract it and can give a negative inertia).
    double d[3];
    vec3::sub(d, g->CarrierRef, out->pos);
    const double m = out->mass, dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) out->I[i][j] += m * ((i == j ? dd : 0.0) - d[i] * d[j]);
    vec3::copy(out->pos, g->CarrierRef);
}

int McPherson_MassDiffers(const tBdy *lumped, const tBdy *vehicleCarrier)
{
    // A difference written as exactly the margin (27.1 kg against 27 kg) is no difference,
    // though its doubles differ by a few units in the last place more.
    const double slack = 1e-9;
    if (std::fabs(lumped->mass - vehicleCarrier->mass) > 0.1 + slack) return 1;
    for (int i = 0; i < 3; i++)
        if (std::fabs(lumped->I[i][i] - vehicleCarrier->I[i][i]) > 0.01 + slack) return 1;
    return 0;
}

void McPherson_AnimMsgEncode(unsigned char out[McPherson_AnimMsgSize], int wheelIndex,
                             const tMcPhersonAnimSide *left, const tMcPhersonAnimSide *right)
{
    MBSFrame_PutBE16(out, McPherson_AnimMsgId);
    MBSFrame_PutBE16(out + 2, wheelIndex);
    for (int i = 0; i < 39; i++) {
        MBSFrame_PutBEFloat(out + 4 + 4 * i, left->v[i]);
        MBSFrame_PutBEFloat(out + 160 + 4 * i, right->v[i]);
    }
}
