// The McPherson axle's set-up geometry and its small readers: modes, map grid, body reference
// points, joint and marker vectors, the damper's frame, the lumped carrier of the mass check
// and the bytes of the animation message. Test-run start only; allocates nothing.
#include "vehicle/susp/Susp_KnC_McPherson.h"

#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/susp/SuspMBS_Utils.h"

#include <cmath>
#include <cstdint>
#include <cstring>

using vec3::cross;
using vec3::norm;

namespace {

void mid(double out[3], const double a[3], const double b[3])
{
    for (int i = 0; i < 3; i++) out[i] = 0.5 * (a[i] + b[i]);
}

void diff(double out[3], const double a[3], const double b[3])
{
    for (int i = 0; i < 3; i++) out[i] = a[i] - b[i];
}

void copy3(double dst[3], const double src[3])
{
    for (int i = 0; i < 3; i++) dst[i] = src[i];
}

void putBE16(unsigned char *p, int v)
{
    const auto u = static_cast<uint16_t>(static_cast<int16_t>(v));
    p[0] = static_cast<unsigned char>(u >> 8);
    p[1] = static_cast<unsigned char>(u);
}

void putBEFloat(unsigned char *p, double v)
{
    const float f = static_cast<float>(v);
    uint32_t u;
    memcpy(&u, &f, sizeof u);
    for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(u >> (24 - 8 * i));
}

} // namespace

int McPherson_CalcModeOf(const char *text)
{
    if (text == nullptr) return SuspMBS_CalcDyn;
    if (strcmp(text, "Map") == 0) return SuspMBS_CalcMap;
    if (strcmp(text, "Stat") == 0) return SuspMBS_CalcStat;
    return SuspMBS_CalcDyn;
}

int McPherson_SubStepCount(int rateKHz, double dt)
{
    const double x = rateKHz * 1000.0 * dt;
    // 4000 x 0.001 is 4.000000000000001 in doubles: a plain ceil would add a sub-step.
    const int n = static_cast<int>(std::ceil(x - 1e-9 * std::fmax(1.0, x)));
    return n < 1 ? 1 : n;
}

int McPherson_GridRead(tInfo *inf, tMcPhersonGrid *g)
{
    struct tCount {
        const char *key;
        int *v;
        int def;
    };
    const tCount counts[] = {{"Cfg.nSteps_qSteer", &g->nSteps_qSteer, 17},
                             {"Cfg.nSteps_qComp", &g->nSteps_qComp, 17},
                             {"Cfg.nSteps_qCompC", &g->nSteps_qCompC, 7},
                             {"Cfg.nSteps_Frc", &g->nSteps_Frc, 11}};
    struct tMax {
        const char *key;
        double *v;
        double def;
    };
    const tMax maxima[] = {{"Cfg.qSteer_max", &g->qSteer_max, 0.08},
                           {"Cfg.qComp_max", &g->qComp_max, 0.1},
                           {"Cfg.qCompC_max", &g->qCompC_max, 0.1},
                           {"Cfg.Frc_max", &g->Frc_max, 7000},
                           {"Cfg.Trq_max", &g->Trq_max, 2000}};
    int rc = 0;
    for (const tCount &c : counts) {
        *c.v = static_cast<int>(iGetLongOpt(inf, c.key, c.def));
        // The grid is mirrored about the design point: an even count would leave its last
        // point unset.
        if (*c.v < 3 || *c.v % 2 == 0) {
            LogErrF(EC_Init, "McPherson: '%s' = %d must be an odd number of at least 3", c.key,
                    *c.v);
            rc = -1;
        }
    }
    for (const tMax &m : maxima) {
        *m.v = iGetDblOpt(inf, m.key, m.def);
        if (!(*m.v > 0)) {
            LogErrF(EC_Init, "McPherson: '%s' = %g must be positive", m.key, *m.v);
            rc = -1;
        }
    }
    return rc;
}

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
    mid(g->DamperRef, p->DampUpp, p->DampLow);
    double bushMid[3];
    mid(bushMid, p->WishF, p->WishR);
    mid(g->WishRef, p->BallJoint, bushMid);
    mid(g->RodRef, p->RodRack, p->RodJoint);
    mid(g->LinkRef, p->LinkWC, p->BarLink);

    double d[3];
    diff(d, p->DampUpp, p->DampLow);
    const double l = norm(d);
    if (!(l > 0)) return -1;
    for (int i = 0; i < 3; i++) g->DampAxis[i] = d[i] / l;
    if (McPherson_Damper_TrDamp2BdyCalc(g->DampAxis, g->TrDamp2Bdy) < 0) return -1;
    g->Lever = p->BarJoint[0] - p->BarLink[0];

    diff(g->StrRod2Carrier, p->RodJoint, g->RodRef);
    diff(g->Wishbn2Carrier, p->BallJoint, g->WishRef);
    diff(g->Carrier2Wheel, p->Wheel, g->CarrierRef);
    diff(g->Carrier2Wishbn, p->BallJoint, g->CarrierRef);
    diff(g->Carrier2StrRod, p->RodJoint, g->CarrierRef);
    diff(g->Carrier2Damper, g->DamperRef, g->CarrierRef);
    diff(g->StBar2StLink, p->BarLink, p->BarJoint);
    diff(g->StLink2StBar, p->BarLink, g->LinkRef);

    diff(g->Carrier2StLink, p->LinkWC, g->CarrierRef);
    diff(g->SpringFrc2WC, p->SpringLow, g->CarrierRef);
    diff(g->DampFrc2WC, p->DampLow, g->CarrierRef);
    diff(g->Damp2Vhcl, p->TopMount, g->DamperRef);
    diff(g->SpringFrc2Damp, p->SpringUpp, g->DamperRef);
    diff(g->DampFrc2Damp, p->DampUpp, g->DamperRef);
    diff(g->Wishbn2VhclF, p->WishF, g->WishRef);
    diff(g->Wishbn2VhclR, p->WishR, g->WishRef);
    diff(g->StrRod2StrRack, p->RodRack, g->RodRef);
    diff(g->StLink2Carrier, p->LinkWC, g->LinkRef);
    return 0;
}

void McPherson_RackRef(const tMcPhersonPts *l, const tMcPhersonPts *r, double ref[3])
{
    mid(ref, l->RodRack, r->RodRack);
}

void McPherson_LumpedCarrier(const tMcPhersonSideBodies *b, const tMcPhersonPts *p,
                             const tMcPhersonSideGeo *g, tBdy *out)
{
    *out = b->Carrier;
    Bdy_Add(out, &b->Link);
    auto share = [](const double from[3], const double to[3]) {
        double d[3];
        diff(d, to, from);
        const double l = norm(d);
        return Calc_MassDistribFacForAngle(l > 0 ? std::asin(d[2] / l) : 0.0);
    };
    double bushMid[3];
    mid(bushMid, p->WishF, p->WishR);
    Bdy_AddRed(out, &b->Damper, share(p->DampLow, p->DampUpp));
    Bdy_AddRed(out, &b->Rod, share(p->RodJoint, p->RodRack));
    Bdy_AddRed(out, &b->Wish, share(p->BallJoint, bushMid));
    // The lumped inertia is about its centre of mass; taken to the carrier's reference point
    // by the parallel-axis rule, which adds m d^2 (a shift towards the centre of mass, as
    // Bdy_CoMShift makes, would subtract it and can give a negative inertia).
    double d[3];
    diff(d, g->CarrierRef, out->pos);
    const double m = out->mass, dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) out->I[i][j] += m * ((i == j ? dd : 0.0) - d[i] * d[j]);
    copy3(out->pos, g->CarrierRef);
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

void McPherson_FrameAngles(const double R[3][3], double ang[3])
{
    const double rz = std::atan2(R[1][0], R[0][0]);
    const double cz = std::cos(rz), sz = std::sin(rz);
    const double ry = std::atan2(-R[2][0], R[0][0] * cz + R[1][0] * sz);
    const double cy = std::cos(ry), sy = std::sin(ry);
    const double rx = std::atan2((R[0][1] * cz + R[1][1] * sz) * sy + R[2][1] * cy,
                                 R[2][2] * cy + (R[0][2] * cz + R[1][2] * sz) * sy);
    ang[0] = rx;
    ang[1] = ry;
    ang[2] = rz;
}

void McPherson_AnimMsgEncode(unsigned char out[McPherson_AnimMsgSize], int wheelIndex,
                             const tMcPhersonAnimSide *left, const tMcPhersonAnimSide *right)
{
    putBE16(out, McPherson_AnimMsgId);
    putBE16(out + 2, wheelIndex);
    for (int i = 0; i < 39; i++) {
        putBEFloat(out + 4 + 4 * i, left->v[i]);
        putBEFloat(out + 160 + 4 * i, right->v[i]);
    }
}
