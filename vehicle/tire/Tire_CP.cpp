// Tires: the contact-point step and the force transfer to the wheel carrier that run around
// a kind's force law for every tire without its own contact, the contact-point models of class
// 23 and the road query the outside tire libraries call back. Cycle thread (or the tire's job);
// nothing here allocates per cycle (contact-point models are made and freed with the head).
#include "vehicle/tire/Tire.h"

#include "core/expr/DVA.h"
#include "core/num/Vec3.h"
#include "core/num/VecMath.h"
#include "core/rt/Log.h"
#include "road/eval/RoadEval.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string_view>

int Run_UnitTests = 0;
int Tire_VhclFlatRoad = 0;

namespace {

using vec3::dot;

using vec3::cross;

void set(double r[3], const double s[3])
{
    for (int i = 0; i < 3; i++) r[i] = s[i];
}

// r = m v
void mul(const double m[3][3], const double v[3], double r[3])
{
    for (int i = 0; i < 3; i++) r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
}

// r = m^T v
void mulT(const double m[3][3], const double v[3], double r[3])
{
    for (int i = 0; i < 3; i++) r[i] = m[0][i] * v[0] + m[1][i] * v[1] + m[2][i] * v[2];
}

// The contact frame W from the spin axis and the normal into xW, yW and the interface's
// rotation (see Calc_FrW_Tr2Fr0); xW and yW must not be axis or n. A spin axis along the normal
// (a wheel lying flat) gives no direction: the previous x axis stays, or the one of frame 0
// before the first contact.
void frameW(tTireIF *tif, const double axis[3], double xW[3], double yW[3], const double n[3])
{
    double x[3];
    cross(x, axis, n);
    const double lx = std::sqrt(dot(x, x));
    if (lx > 1e-12 && std::isfinite(lx)) {
        for (double &c : x) c /= lx;
    } else {
        for (int i = 0; i < 3; i++) x[i] = tif->FrW_Tr2Fr0[i][0];
        if (!(dot(x, x) > 0.0)) x[0] = 1.0, x[1] = x[2] = 0.0;
    }
    double y[3];
    cross(y, n, x);
    for (int i = 0; i < 3; i++) {
        xW[i] = x[i];
        yW[i] = y[i];
        tif->FrW_Tr2Fr0[i][0] = x[i];
        tif->FrW_Tr2Fr0[i][1] = y[i];
        tif->FrW_Tr2Fr0[i][2] = n[i];
    }
}

// The normal of the last cycle, which a tire off the road or on a road too steep keeps; before
// the first contact there is none to keep and the road's vertical stands in.
void lastNormal(const tTireIF *tif, double n[3])
{
    set(n, tif->Nev_0);
    if (dot(n, n) == 0.0) n[2] = 1.0;
}

} // namespace

void Tire_Calc_CP(tTireHead *head, tTireIF *tif, double dt)
{
    // The last contact point, carried along with the tire centre, is where the road is asked.
    double q[3];
    for (int i = 0; i < 3; i++) q[i] = tif->WC_t_0[i] + tif->CP_WC_0[i];

    const int mode = tif->TireCalcMode;
    const bool flat = Run_UnitTests != 0 || Tire_VhclFlatRoad != 0 ||
                      !(mode == TireCalcPrepOrientation || mode == TireCalcPrepWhlRoad ||
                        mode == TireCalcSim);
    double point[3] = {q[0], q[1], 0.0}, n[3] = {0.0, 0.0, 1.0}, vel[3] = {0.0, 0.0, 0.0};
    double mu = 1.0;
    int onRoad = 1;
    if (!flat) {
        // A tire without a road handle (a test run without a road) stands on the flat plane.
        tRoadGeoEvalRes geo{{q[0], q[1], 0.0}, {0.0, 0.0, 1.0}, 1, 0, 1.0};
        const tRoadGeoEvalIn in{q[0], q[1], q[2], tif->FrC_Tr2Fr0[0][0], tif->FrC_Tr2Fr0[1][0]};
        if (head->RoadEval == nullptr || RoadGeoEval(head->RoadEval, "Tire", &in, &geo) == 0) {
            tTireRoadRes res{{geo.xyz[0], geo.xyz[1], geo.xyz[2]},
                             {geo.nuv[0], geo.nuv[1], geo.nuv[2]},
                             1,
                             geo.onJunction,
                             geo.muFric};
            // A contact-point model (a parameter of few tires) may move the point and the
            // normal and give the road surface a velocity.
            if (head->CPMod != nullptr) CPMod_Calc(head->CPMod, &res, dt, vel);
            set(point, res.xyz);
            set(n, res.nuv);
            onRoad = res.onRoad;
            mu = res.muFric;
        } else { // off the road: the last height and normal, marked off the road
            point[2] = tif->CP_0[2];
            lastNormal(tif, n);
            onRoad = 0;
        }
    }
    tif->onRoad = onRoad;
    tif->muRoad = mu;
    // A road steeper than the tire follows (or a model's normal that is no number) keeps the
    // previous normal; a model's normal need not be of unit length.
    const double ln = std::sqrt(dot(n, n));
    if (!(n[2] > 0.4) || !std::isfinite(ln)) {
        lastNormal(tif, n);
    } else {
        for (double &c : n) c /= ln;
    }
    // A model's point that is no number would poison every later cycle: the query point stands.
    if (!std::isfinite(point[0] + point[1] + point[2])) set(point, q);

    // Contact frame W from the spin axis and the normal.
    const double a[3] = {tif->FrC_Tr2Fr0[0][1], tif->FrC_Tr2Fr0[1][1], tif->FrC_Tr2Fr0[2][1]};
    double xW[3], yW[3];
    frameW(tif, a, xW, yW, n);

    // Move the point within the road plane into the wheel plane below the centre, unless the
    // tire is far above the road in the simulation (then the raw road point stands).
    double d[3];
    for (int i = 0; i < 3; i++) d[i] = point[i] - tif->WC_t_0[i];
    if (!(tif->TireCalcMode == TireCalcSim &&
          std::sqrt(dot(d, d)) > head->NomRadius + 0.5)) {
        const double ya = dot(yW, a);
        // yW.a is cos(inclination): 0 only for a wheel lying flat, which keeps the point.
        const double f = -dot(xW, d), g = std::fabs(ya) > 1e-9 ? -dot(d, a) / ya : 0.0;
        for (int i = 0; i < 3; i++) d[i] += f * xW[i] + g * yW[i];
    }
    tif->CP_Dist = std::sqrt(dot(d, d));
    if (onRoad == 0 && tif->CP_Dist <= head->NomRadius)
        LogErrF(EC_Sim, "Vehicle leaves road at about x=%g, y=%g TireNo=%d", q[0], q[1],
                head->TireNo);

    // Motion of the contact point against the road surface (which a contact-point model may move).
    double vc[3], wc[3], wxd[3], vP[3];
    mul(tif->FrC_Tr2Fr0, tif->WC_v_C, vc);
    mul(tif->FrC_Tr2Fr0, tif->C_omega_C, wc);
    cross(wxd, wc, d);
    for (int i = 0; i < 3; i++) vP[i] = vc[i] + wxd[i] - vel[i];
    tif->P_v0_W[0] = dot(xW, vP);
    tif->P_v0_W[1] = dot(yW, vP);
    tif->P_v0_W[2] = dot(n, vP);
    tif->Rim_turnv = dot(wc, n);
    tif->vBelt = tif->Rim_rotv * head->KinRollRadius;

    // The inclination: the angle between the spin axis and the contact frame's y axis, positive
    // with the axis leaning away from the normal.
    const double incl = VecMath_Acos(std::clamp(dot(yW, a), -1.0, 1.0));
    tif->InclinAngle = dot(a, n) < 0.0 ? -incl : incl;

    for (int i = 0; i < 3; i++) {
        tif->CP_WC_0[i] = d[i];
        tif->Nev_0[i] = n[i];
        tif->CP_0[i] = tif->WC_t_0[i] + d[i];
    }

    // Radial force: stiffness times deflection minus damping of the approach; negative when the
    // tire lifts off (the kind or the car decide what a pulling tire means); the owner's where
    // it gives the load.
    const double s = dot(d, n) < 0.0 ? -1.0 : 1.0;
    tif->Frc_W[0] = tif->Frc_W[1] = 0.0;
    tif->Trq_W[0] = tif->Trq_W[1] = tif->Trq_W[2] = 0.0;
    tif->Frc_W[2] = tif->LoadGiven ? tif->FzGiven
                                   : (head->NomRadius + s * tif->CP_Dist) * head->RadialStiffness -
                                         dot(vc, n) * head->RadialDamping;

    // A direct write to the tire's friction quantity replaces the road's friction.
    if (head->muRoadEntry != nullptr)
        tif->muRoad = DVA_HandlePrivateWrite(head->muRoadEntry, tif->muRoad);
}

void Tire_Calc_Frc2WC(tTireHead *, tTireIF *tif, double)
{
    double F0[3], M0[3], r[3], T0[3];
    mul(tif->FrW_Tr2Fr0, tif->Frc_W, F0);
    mul(tif->FrW_Tr2Fr0, tif->Trq_W, M0);
    for (int i = 0; i < 3; i++) r[i] = tif->CP_WC_0[i] + tif->Twin_t_0[i];
    cross(T0, r, F0);
    for (int i = 0; i < 3; i++) T0[i] += M0[i];
    mulT(tif->FrC_Tr2Fr0, F0, tif->Frc_C);
    mulT(tif->FrC_Tr2Fr0, T0, tif->Trq_C);
}

void Calc_FrW_Tr2Fr0(tTireIF *tif, const double axis[3], double xW[3], double yW[3],
                     const double n[3])
{
    if (xW == axis || xW == n || yW == n)
        LogErrF(EC_General, "'VEC_Cross' uses same input and output vectors\n");
    frameW(tif, axis, xW, yW, n);
}

int RoadEval_VK_Wrap(tTireRoadRes *res, double x, double y, double z, tRoadEval *roadEval,
                     tCPMod *cpmod, int calcMode)
{
    if (res == nullptr) return -1;
    const bool road = (calcMode == TireCalcPrepOrientation || calcMode == TireCalcPrepWhlRoad ||
                       calcMode == TireCalcSim) &&
                      Tire_VhclFlatRoad == 0;
    if (!road) {
        *res = tTireRoadRes{{x, y, 0.0}, {0.0, 0.0, 1.0}, 1, 0, 1.0};
        return 0;
    }
    const tRoadGeoEvalIn in{x, y, z, 1.0, 0.0};
    tRoadGeoEvalRes geo{{x, y, 0.0}, {0.0, 0.0, 1.0}, 1, 0, 1.0}; // the flat plane without a road
    if (roadEval == nullptr || RoadGeoEval(roadEval, "Tire", &in, &geo) == 0) {
        *res = tTireRoadRes{{geo.xyz[0], geo.xyz[1], geo.xyz[2]},
                            {geo.nuv[0], geo.nuv[1], geo.nuv[2]},
                            1,
                            geo.onJunction,
                            geo.muFric};
        double vel[3] = {0.0, 0.0, 0.0};
        CPMod_Calc(cpmod, res, 0.0, vel);
        if (res->onRoad != 0) return 0;
    } else {
        *res = tTireRoadRes{{x, y, z}, {0.0, 0.0, 1.0}, 0, 0, 1.0};
    }
    LogErrF(EC_Sim, "Vehicle leaves road at about x=%g, y=%g z=%g", x, y, z);
    return -1;
}

double Tire_RollResistTrq(const tTireHead *head, const tTireIF *tif)
{
    double L = 0.0;
    if (head->RollResistKind == TireRollResist_TrqLoad)
        L = head->RollResistFactor * tif->Frc_W[2] * tif->CP_Dist;
    else if (head->RollResistKind == TireRollResist_TrqVelocity)
        L = std::fabs(tif->Rim_rotv) * head->RollResistFactor * tif->CP_Dist;
    return tif->vBelt < 0.0 ? L : -L;
}

// ---- contact-point models ----

tCPMod *CPMod_New(tInfo *inf, int tireNo, int side, int twin)
{
    int version = 0;
    const char *kind = SimCore_ParseKindKey(inf, "TireCPMod", "null 1", -1, -1, &version);
    if (kind == nullptr || std::string_view(kind) == "null") return nullptr;
    const tModelClassDesc *desc = Model_Lookup(ModelClass_TireCPMod, kind);
    if (desc == nullptr) {
        Model_LogUnknownKind(inf, "TireCPMod.Kind", "TireCPMod", kind, version);
        return nullptr;
    }
    auto *m = new (std::nothrow) tCPMod{};
    if (m == nullptr) {
        LogErrF(EC_Init, "%s: Out of memory.", "TireCPMod");
        return nullptr;
    }
    m->New = desc->New;
    if (m->New != nullptr) {
        m->Instance = Model_OpAs<void *(tInfo *, int, int, int)>(m->New)(inf, tireNo, side, twin);
        if (m->Instance == nullptr) {
            delete m;
            return nullptr;
        }
    }
    m->Calc = desc->Calc;
    m->Delete = desc->Delete;
    if (m->Calc == nullptr) {
        // Nothing to run: the instance goes with the wrapper.
        if (m->Delete != nullptr && m->Instance != nullptr)
            Model_OpAs<void(void *)>(m->Delete)(m->Instance);
        delete m;
        return nullptr;
    }
    m->DeclQuants = desc->DeclQuants;
    if (m->DeclQuants != nullptr) m->DeclQuants(m->Instance);
    return m;
}

void CPMod_Calc(tCPMod *cpmod, tTireRoadRes *res, double dt, double vel[3])
{
    if (cpmod == nullptr || res == nullptr || cpmod->Calc == nullptr) return;
    tTireCPModIF f{};
    for (int i = 0; i < 3; i++) {
        f.CP_0[i] = res->xyz[i];
        f.CP_Vel_0[i] = vel[i];
        f.Nev_0[i] = res->nuv[i];
    }
    f.Fric = res->muFric;
    f.onRoad = res->onRoad;
    Model_OpAs<void(void *, tTireCPModIF *, double)>(cpmod->Calc)(cpmod->Instance, &f, dt);
    for (int i = 0; i < 3; i++) {
        res->xyz[i] = f.CP_0[i];
        res->nuv[i] = f.Nev_0[i];
        vel[i] = f.CP_Vel_0[i];
    }
    res->onRoad = f.onRoad;
    res->muFric = f.Fric;
}

void CPMod_Delete(tCPMod *cpmod)
{
    if (cpmod == nullptr) return;
    const tModelFunc del = cpmod->Delete;
    cpmod->New = cpmod->Calc = nullptr;
    cpmod->DeclQuants = nullptr;
    if (del != nullptr && cpmod->Instance != nullptr)
        Model_OpAs<void(void *)>(del)(cpmod->Instance);
    delete cpmod;
}
