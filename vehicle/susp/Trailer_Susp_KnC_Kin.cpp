// Kinematics kinds of class 55 for typical trailer axles: "Sleeve" (the carrier slides
// vertically), "Crank" (the carrier on a trailing crank turning about a lateral axis) and
// "SemiTrailingArm" (the carrier turning about an axis through two chassis points, tabulated
// once as a spline over the arm angle). Single-sided; any axle may select them. New at
// test-run start; Calc per cycle allocates nothing.
#include "vehicle/susp/Susp.h"

#include "core/num/Bdy.h"
#include "core/num/MData.h"
#include "core/num/Sp.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/susp/Susp_Internal.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>

namespace {

// The mirror sign is already in both angles, so Calc merely subtracts them.
struct tSleeve {
    double Toe, Camber; // [rad]
};
struct tCrank {
    double Toe, Camber, lCrank; // [rad, rad, m]
};
struct tSemiTrailingArm {
    double Toe, Camber;
    tSpline_d *Spline; // tx .. rz over the arm angle (owned)
};

// Toe and camber of the side, with the other side's sign when the parameters are mirrored.
void toeCamber(tInfo *inf, const tSuspKnC_Prep &p, double *toe, double *camber)
{
    const double s = p.Mirror ? -1.0 : 1.0;
    *toe = s * iGetDblOpt(inf, (std::string(p.Prefix) + "Toe").c_str(), 0.0);
    *camber = s * iGetDblOpt(inf, (std::string(p.Prefix) + "Camber").c_str(), 0.0);
}

// The element lengths follow the vertical travel: spring, damper, buffer -tz, stabilizer tz.
void lengths(tSuspKnC_IF *o, double tz, double dtz)
{
    // The loop needs lSpring, lDamp and lBuf to be consecutive indices. A travel of 0.02 gives
    // them -0.02 each, while the stabilizer gets +0.02.
    for (int k = SuspKin_lSpring; k <= SuspKin_lBuf; k++) {
        o->Kin[k] = -tz;
        o->dqComp[k] = -dtz;
    }
    o->Kin[SuspKin_lStabi] = tz;
    o->dqComp[SuspKin_lStabi] = dtz;
}

void *sleeveNew(tInfo *inf, tSuspKnC_CfgIF *cfg, const char *, const char *prefix)
{
    if (inf == nullptr || cfg == nullptr) return nullptr;
    tSuspKnC_Prep p;
    Susp_KnC_PrepNew(inf, &p, cfg->SuspNo, prefix); // created also for an excluded side
    auto *m = new (std::nothrow) tSleeve{};
    if (m != nullptr) toeCamber(inf, p, &m->Toe, &m->Camber);
    return m;
}
// The generalized coordinate is the vertical travel itself, hence the derivative of 1. Neither tx,
// ty and ry nor their derivatives are written, so they keep what the caller left in o.
int sleeveCalc(void *h, tSuspKnC_IF *o, tSuspKnC_IF *, double)
{
    const auto *m = static_cast<const tSleeve *>(h);
    const double q = o->qComp;
    o->Kin[SuspKin_tz] = q;
    o->dqComp[SuspKin_tz] = 1.0;
    o->Kin[SuspKin_rx] = -m->Camber;
    o->Kin[SuspKin_rz] = -m->Toe;
    lengths(o, q, 1.0);
    return 0;
}
void sleeveDelete(void *h)
{
    delete static_cast<tSleeve *>(h);
}

void *crankNew(tInfo *inf, tSuspKnC_CfgIF *cfg, const char *, const char *prefix)
{
    if (inf == nullptr || cfg == nullptr) return nullptr;
    tSuspKnC_Prep p;
    Susp_KnC_PrepNew(inf, &p, cfg->SuspNo, prefix);
    auto *m = new (std::nothrow) tCrank{};
    if (m == nullptr) return nullptr;
    toeCamber(inf, p, &m->Toe, &m->Camber);
    m->lCrank = iGetDblOpt(inf, (std::string(p.Prefix) + "lCrank").c_str(), 0.0);
    // The joint type goes back to the caller through cfg, and only after the record has been
    // created.
    cfg->JointType = SuspJoint_FREEYZX;
    return m;
}
int crankCalc(void *h, tSuspKnC_IF *o, tSuspKnC_IF *, double)
{
    const auto *m = static_cast<const tCrank *>(h);
    // Here q is the crank angle in radians. With l = 0.5 and q = 0.1 the carrier rises by 0.0499
    // and moves 0.0025 along x; the derivatives by q are 0.4975 and 0.0499. A missing lCrank reads
    // as 0 and leaves the carrier turning in place.
    const double q = o->qComp, l = m->lCrank, sq = std::sin(q), cq = std::cos(q);
    o->Kin[SuspKin_tx] = (1 - cq) * l;
    o->Kin[SuspKin_tz] = sq * l;
    o->Kin[SuspKin_rx] = -m->Camber;
    o->Kin[SuspKin_ry] = q;
    o->Kin[SuspKin_rz] = -m->Toe;
    o->dqComp[SuspKin_tx] = sq * l;
    o->dqComp[SuspKin_tz] = cq * l;
    o->dqComp[SuspKin_ry] = 1.0;
    lengths(o, sq * l, cq * l);
    return 0;
}
void crankDelete(void *h)
{
    delete static_cast<tCrank *>(h);
}

void *staNew(tInfo *inf, tSuspKnC_CfgIF *cfg, const char *, const char *prefix)
{
    if (inf == nullptr || cfg == nullptr) return nullptr;
    // The error count at entry shows later whether the table reader has already reported a
    // problem, so that a bad pivot point is not reported twice.
    const int err0 = GetInfoErrorCount() + Log_nError;
    tSuspKnC_Prep p;
    Susp_KnC_PrepNew(inf, &p, cfg->SuspNo, prefix);
    double toe, camber;
    toeCamber(inf, p, &toe, &camber);
    double P[2][3];
    const char *keys[2] = {"AxlePos1", "AxlePos2"};
    for (int k = 0; k < 2; k++) {
        const std::string key = std::string(p.Prefix) + keys[k];
        int rows = 0;
        double *v = iGetTable2(inf, key.c_str(), -3, &rows);
        if (v == nullptr || rows != 1) {
            free(v);
            if (GetInfoErrorCount() + Log_nError == err0)
                iFileError(inf, "%s: Missing or wrong entry '%s'", "SemiTrailingArm", key.c_str());
            return nullptr; // an undefined pivot point is no axle
        }
        for (int i = 0; i < 3; i++) P[k][i] = v[i];
        free(v);
        // Mirroring about the x-z plane changes only y, and it must precede the choice of the axis
        // direction below.
        if (p.Mirror) P[k][1] = -P[k][1];
    }
    double R[3] = {0, 0, 0};
    int rows = 0;
    if (double *v = iGetTableOpt2(inf, "RefPointInputSystem", nullptr, -3, &rows)) {
        if (rows == 1)
            for (int i = 0; i < 3; i++) R[i] = v[i];
        free(v);
    }
    std::string w = SuspMod_StrId_uc(Susp_No2WheelPos(cfg->SuspNo));
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char &c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    tBdy wc{};
    if (iGetBdy(inf, ("WheelCarrier." + w).c_str(), &wc) < 0) return nullptr;
    double P1[3], n[3], r[3];
    for (int i = 0; i < 3; i++) {
        P1[i] = P[0][i] - R[i];
        const double P2 = P[1][i] - R[i];
        // The axis is made to point towards positive y whichever point is given first, so a
        // positive arm angle turns the same way for both orders. Only if both y values are equal
        // does the order of the points decide.
        n[i] = P[1][1] > P[0][1] ? P2 - P1[i] : P1[i] - P2;
        r[i] = wc.pos[i] - R[i] - P1[i];
    }
    const double ln = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Coinciding points define no axis and would lead to a division by zero in the normalization.
    // The rotation formula below requires a unit vector.
    if (ln < 1e-10) {
        LogErrF(EC_Init, "%s: No distance between points of trailer chassis", "SemiTrailingArm");
        return nullptr;
    }
    for (double &x : n) x /= ln;
    tMData *t = MData3DNew(40, 1, 0, 6);
    if (t == nullptr) {
        LogErrF(EC_Init, "%s: Can't allocate trailer chassis mappings", "SemiTrailingArm");
        return nullptr;
    }
    for (int i = 0; i < 40; i++) {
        // The 40 nodes run from -60 to +60 degrees in 39 equal steps of about 3.08 degrees. Zero
        // is not a node: it lies midway between i = 19 and i = 20, so the design position is
        // interpolated.
        const double phi = -M_PI / 3 + i * (2 * M_PI / 3) / 39, c = std::cos(phi), s = std::sin(phi);
        // Rodrigues: R = c I + s [n]x + (1 - c) n n^T.
        const double K[3][3] = {{0, -n[2], n[1]}, {n[2], 0, -n[0]}, {-n[1], n[0], 0}};
        double M[3][3], d[3];
        for (int a = 0; a < 3; a++)
            for (int b = 0; b < 3; b++) M[a][b] = (a == b ? c : 0.0) + s * K[a][b] + (1 - c) * n[a] * n[b];
        // The displacement is the rotated arm minus the arm at angle zero, with the arm r running
        // from the first pivot point to the wheel carrier.
        for (int a = 0; a < 3; a++) d[a] = M[a][0] * r[0] + M[a][1] * r[1] + M[a][2] * r[2] - r[a];
        // The angles are taken from a matrix of the form Rz Rx Ry, where M[2][1] is sin(rx) and
        // czy is cos(rx). A turn of at most 60 degrees keeps czy at 0.5 or more, so the divisions
        // never meet zero. For a purely lateral axis (0, 1, 0) this gives rx = rz = 0 and ry =
        // phi.
        const double czy = std::sqrt(1 - M[2][1] * M[2][1]);
        const double val[6] = {d[0], d[1], d[2], std::asin(M[2][1]), std::asin(-M[2][0] / czy),
                               std::asin(-M[0][1] / czy)};
        MDataX1SetVal(t, i, phi);
        for (int k = 0; k < 6; k++) MData3DSetVal(t, i, 0, 0, k, val[k]);
    }
    tSpline_d *sp = SpInitMD_d(t, SP_FORM_AEQUI);
    // The table is only a source for the spline and is released before the result is tested, so
    // both paths free it.
    MDataDelete(t);
    if (sp == nullptr) {
        LogErrF(EC_Init, "%s: Can't generate trailer kinematic mapping", "SemiTrailingArm");
        return nullptr;
    }
    auto *m = new (std::nothrow) tSemiTrailingArm{toe, camber, sp};
    // The record takes over the spline; if it could not be allocated, nobody else would free it.
    if (m == nullptr) SpDelete_d(sp);
    return m;
}
int staCalc(void *h, tSuspKnC_IF *o, tSuspKnC_IF *, double)
{
    const auto *m = static_cast<const tSemiTrailingArm *>(h);
    double v[6], d[6];
    SpVEval_d(m->Spline, o->qComp, v);
    SpVEvalDerive_d(m->Spline, o->qComp, d);
    // The six spline columns must be in the order tx to rz of the Kin indices. Toe and camber are
    // constant offsets, so they are subtracted below from the values but not from the derivatives.
    for (int k = 0; k < 6; k++) {
        o->Kin[k] = v[k];
        o->dqComp[k] = d[k];
    }
    o->Kin[SuspKin_rx] -= m->Camber;
    o->Kin[SuspKin_rz] -= m->Toe;
    lengths(o, v[SuspKin_tz], d[SuspKin_tz]);
    return 0;
}
void staDelete(void *h)
{
    auto *m = static_cast<tSemiTrailingArm *>(h);
    // Unlike the other two kinds, this one must test for null, because it reads the spline pointer
    // before the delete.
    if (m == nullptr) return;
    SpDelete_d(m->Spline);
    delete m;
}

// The typed parameters let the compiler check the signatures before Model_Op turns the functions
// into a common type. Operations not set here stay empty in the description.
int reg(const char *kind, tSuspKnC_KinNewFunc n, tSuspKnC_KinCalcFunc c, tSuspKnC_KinDeleteFunc d)
{
    tModelClassDesc desc{};
    desc.New = Model_Op(n);
    desc.Calc = Model_Op(c);
    desc.Delete = Model_Op(d);
    desc.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(ModelClass_SuspKnC_Kin, kind, &desc);
}

} // namespace

int KnC_Register_Kin_Sleeve(void)
{
    return reg("Sleeve", sleeveNew, sleeveCalc, sleeveDelete);
}
int KnC_Register_Kin_Crank(void)
{
    return reg("Crank", crankNew, crankCalc, crankDelete);
}
int KnC_Register_Kin_SemiTrailingArm(void)
{
    return reg("SemiTrailingArm", staNew, staCalc, staDelete);
}
