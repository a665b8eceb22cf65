// Tires: the contact-point step and the force transfer to the wheel carrier that run around
// a kind's force law for every tire without its own contact. Cycle thread (or the tire's job);
// nothing here allocates.
#include "vehicle/tire/Tire.h"

#include "core/rt/Log.h"
#include "road/RoadEval.h"

#include <algorithm>
#include <cmath>

namespace {

double dot(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void cross(const double a[3], const double b[3], double r[3])
{
    const double x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2],
                 z = a[0] * b[1] - a[1] * b[0];
    r[0] = x;
    r[1] = y;
    r[2] = z;
}

void mul(const double m[3][3], const double v[3], double r[3])
{
    for (int i = 0; i < 3; i++) r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
}

void mulT(const double m[3][3], const double v[3], double r[3])
{
    for (int i = 0; i < 3; i++) r[i] = m[0][i] * v[0] + m[1][i] * v[1] + m[2][i] * v[2];
}

} // namespace

void Tire_Calc_CP(tTireHead *head, tTireIF *tif, double)
{
    const double a[3] = {tif->FrC_Tr2Fr0[0][1], tif->FrC_Tr2Fr0[1][1], tif->FrC_Tr2Fr0[2][1]};

    // The last contact point, carried along with the tire centre, is where the road is asked.
    double q[3];
    for (int i = 0; i < 3; i++) q[i] = tif->WC_t_0[i] + tif->CP_WC_0[i];
    // Before the first contact there is no normal to keep: the road's vertical stands in.
    double last[3] = {tif->Nev_0[0], tif->Nev_0[1], tif->Nev_0[2]};
    if (dot(last, last) == 0.0) last[2] = 1.0;

    double point[3] = {q[0], q[1], 0.0}, n[3] = {0.0, 0.0, 1.0};
    tif->muRoad = 1.0;
    tif->onRoad = 1;
    const int mode = tif->TireCalcMode;
    if ((mode == TireCalcPrepOrientation || mode == TireCalcPrepWhlRoad || mode == TireCalcSim) &&
        head->RoadEval != nullptr) {
        const double in[5] = {q[0], q[1], q[2], tif->FrC_Tr2Fr0[0][0], tif->FrC_Tr2Fr0[1][0]};
        tRoadGeoEvalRes res;
        if (RoadGeoEvalExt(head->RoadEval, "Tire", in, &res) == 0) {
            for (int i = 0; i < 3; i++) {
                point[i] = res.xyz[i];
                n[i] = res.nuv[i];
            }
            tif->muRoad = res.muFric;
        } else { // off the road: the last height and normal, marked off the road
            point[2] = tif->CP_0[2];
            for (int i = 0; i < 3; i++) n[i] = last[i];
            tif->onRoad = 0;
        }
    }
    // A road steeper than the tire follows keeps the previous normal.
    if (!(n[2] > 0.4))
        for (int i = 0; i < 3; i++) n[i] = last[i];

    // Contact frame W from the spin axis and the normal.
    double xW[3], yW[3];
    cross(a, n, xW);
    const double lx = std::sqrt(dot(xW, xW));
    if (lx > 0.0)
        for (double &c : xW) c /= lx;
    cross(n, xW, yW);
    for (int i = 0; i < 3; i++) {
        tif->FrW_Tr2Fr0[i][0] = xW[i];
        tif->FrW_Tr2Fr0[i][1] = yW[i];
        tif->FrW_Tr2Fr0[i][2] = n[i];
    }

    // Move the point within the road plane into the wheel plane below the centre, unless the
    // tire is far above the road in the simulation (then the raw road point stands).
    double d[3];
    for (int i = 0; i < 3; i++) d[i] = point[i] - tif->WC_t_0[i];
    if (!(tif->TireCalcMode == TireCalcSim &&
          std::sqrt(dot(d, d)) > head->NomRadius + 0.5)) {
        const double ya = dot(yW, a);
        const double f = -dot(xW, d), g = ya != 0.0 ? -dot(d, a) / ya : 0.0;
        for (int i = 0; i < 3; i++) d[i] += f * xW[i] + g * yW[i];
    }
    tif->CP_Dist = std::sqrt(dot(d, d));
    if (tif->onRoad == 0 && tif->CP_Dist <= head->NomRadius)
        LogErrF(EC_Sim, "Vehicle leaves road at about x=%g, y=%g TireNo=%d", q[0], q[1],
                head->TireNo);

    // Motion of the contact point against the (resting) road.
    double vc[3], wc[3], wxd[3], vP[3];
    mul(tif->FrC_Tr2Fr0, tif->WC_v_C, vc);
    mul(tif->FrC_Tr2Fr0, tif->C_omega_C, wc);
    cross(wc, d, wxd);
    for (int i = 0; i < 3; i++) vP[i] = vc[i] + wxd[i];
    tif->P_v0_W[0] = dot(xW, vP);
    tif->P_v0_W[1] = dot(yW, vP);
    tif->P_v0_W[2] = dot(n, vP);
    tif->Rim_turnv = dot(wc, n);
    tif->vBelt = tif->Rim_rotv * head->KinRollRadius;

    const double ca = std::clamp(dot(yW, a), -1.0, 1.0);
    tif->InclinAngle = dot(a, n) < 0.0 ? -std::acos(ca) : std::acos(ca);

    for (int i = 0; i < 3; i++) {
        tif->CP_WC_0[i] = d[i];
        tif->Nev_0[i] = n[i];
        tif->CP_0[i] = tif->WC_t_0[i] + d[i];
    }

    // Radial force: stiffness times deflection minus damping of the approach; negative when the
    // tire lifts off (the kind or the car decide what a pulling tire means).
    const double s = dot(d, n) < 0.0 ? -1.0 : 1.0;
    tif->Frc_W[0] = tif->Frc_W[1] = 0.0;
    tif->Trq_W[0] = tif->Trq_W[1] = tif->Trq_W[2] = 0.0;
    tif->Frc_W[2] = (head->NomRadius + s * tif->CP_Dist) * head->RadialStiffness -
                    dot(vc, n) * head->RadialDamping;
}

void Tire_Calc_Frc2WC(tTireHead *, tTireIF *tif, double)
{
    double F0[3], M0[3], r[3], T0[3];
    mul(tif->FrW_Tr2Fr0, tif->Frc_W, F0);
    mul(tif->FrW_Tr2Fr0, tif->Trq_W, M0);
    for (int i = 0; i < 3; i++) r[i] = tif->CP_WC_0[i] + tif->Twin_t_0[i];
    cross(r, F0, T0);
    for (int i = 0; i < 3; i++) T0[i] += M0[i];
    mulT(tif->FrC_Tr2Fr0, F0, tif->Frc_C);
    mulT(tif->FrC_Tr2Fr0, T0, tif->Trq_C);
}
