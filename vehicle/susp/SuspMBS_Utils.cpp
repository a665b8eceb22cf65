// The operations every multibody axle kind shares: bushings, plungers, the sub-step helpers of
// the force-coupled axles, geometry, map writers, lumped masses and the quantity prefix.
// Vehicle thread. Bushing_New, Bushing_DeclQuants and Bushing_Log run at the test-run start;
// the evaluations run in every sub-step and allocate nothing, log nothing.
#include "vehicle/susp/SuspMBS_Utils.h"

#include "core/dict/DataDict.h"
#include "core/num/Bdy.h"
#include "core/num/LM.h"
#include "core/num/MData.h"
#include "core/num/ObjectId.h"
#include "core/num/Vec3.h"
#include "core/num/VecMath.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/TireNo.h"
#include "vehicle/susp/Susp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- small vector algebra on 3-vectors and row-major 3x3 matrices ----

using vec3::cross;
using vec3::dot;
using vec3::norm;

// Column j of M.
void column(double c[3], const double M[3][3], int j)
{
    for (int i = 0; i < 3; i++) c[i] = M[i][j];
}

// ---- bushing evaluation ----

// The translational stiffness scale of every bushing (Bushing_SetRigid): 1 but in the probes of
// the rigid linkage.
thread_local double RigidScale = 1.0;

// Spring force of one axis at deflection x; a characteristic also gives its local slope.
double springForce(tBushingAxis *a, double x)
{
    if (!a->UseChar) return a->Stiff * x;
    a->Stiff = LMEvalDerive(a->Char, x);
    return LMEval(a->Char, x);
}

// Steps shared by both forms: the bushing frame in Fr0, relative motion, force.
void translational(tBushing *b, const tMBSMarker *end1, const tMBSMarker *end2)
{
    vec3::matMul(b->TrFrBush2Fr0, end1->Tr2Fr0, b->TrFrBush2Bdy);
    for (int i = 0; i < 3; i++) {
        b->t_0[i] = end2->t_0[i] - end1->t_0[i];
        b->v_0[i] = end2->v_0[i] - end1->v_0[i];
    }
    vec3::matTVec(b->t, b->TrFrBush2Fr0, b->t_0);
    vec3::matTVec(b->v, b->TrFrBush2Fr0, b->v_0);
    if (RigidScale == 1.0) {
        for (int i = 0; i < 3; i++)
            b->Frc[i] = springForce(&b->Axis[i], b->l0[i] - b->t[i]) - b->k[i] * b->v[i];
    } else { // the same force at the design position, s times the stiffness about it
        const double s = RigidScale;
        for (int i = 0; i < 3; i++)
            b->Frc[i] = s * springForce(&b->Axis[i], b->l0[i] / s - b->t[i]) - b->k[i] * b->v[i];
    }
    vec3::matVec(b->Frc_0, b->TrFrBush2Fr0, b->Frc);
}

// Relative rotation angles of the second end's bushing axes against the first's. The sine of
// r x is clamped: at a quarter turn rounding may lift the product of two unit vectors above 1.
void angles(tBushing *b, const tMBSMarker *end2)
{
    double S[3][3];
    vec3::matMul(S, end2->Tr2Fr0, b->TrFrBush2Bdy);
    double e1x[3], e1y[3], e1z[3], e2x[3], e2y[3], e2z[3];
    column(e1x, b->TrFrBush2Fr0, 0);
    column(e1y, b->TrFrBush2Fr0, 1);
    column(e1z, b->TrFrBush2Fr0, 2);
    column(e2x, S, 0);
    column(e2y, S, 1);
    column(e2z, S, 2);
    b->r[0] = VecMath_Asin(std::clamp(dot(e1z, e2y), -1.0, 1.0));
    b->r[2] = VecMath_Atan2(-dot(e1x, e2y), dot(e1y, e2y));
    b->r[1] = VecMath_Atan2(-dot(e1z, e2x), dot(e1z, e2z));
}

// Spring force of an axis at displacement t without damping.
double staticForce(tBushing *b, int i, double t)
{
    return springForce(&b->Axis[i], b->l0[i] - t);
}

// The work of the spring force of axis a from deflection 0 to x: Simpson's rule in 16 intervals
// over a characteristic's table, exact for a constant stiffness.
double axisEnergy(const tBushingAxis &a, double x)
{
    if (!a.UseChar) return 0.5 * a.Stiff * x * x;
    constexpr int n = 16; // even
    const double h = x / n;
    double s = LMEval(a.Char, 0.0) + LMEval(a.Char, x);
    for (int k = 1; k < n; k++) s += (k % 2 ? 4.0 : 2.0) * LMEval(a.Char, k * h);
    return s * h / 3.0;
}

// ---- hardpoints ----

// The wheel centres of the axle being read (MBSPoint_SetWheels), or none.
thread_local const double (*AxleWheels)[3] = nullptr;

// ---- bushing reading ----

// A stiffness (what of, its unit) beyond what the axles' static solves resolve: refused naming
// the key and the value. -1.
int tooStiff(tInfo *inf, const std::string &key, const char *what, double c, const char *unit)
{
    return iValueError(inf, key.c_str(),
                       "Bushing %s %g %s beyond the %g %s that the multibody axles' static "
                       "solves resolve (1e8 holds a joint as good as rigid)",
                       what, c, unit, Bushing_StiffMax, unit);
}

// The characteristic tab (rows deflections, then rows forces, amplified) of key: 0, or -1 after
// the message for a slope beyond Bushing_StiffMax (first, in any force order) or a force that
// falls as the deflection grows, a negative stiffness on which the body would be pushed away
// from its rest instead of back to it.
int checkSlopes(tInfo *inf, const std::string &key, const float *tab, int rows)
{
    const float *frc = tab + rows;
    for (int j = 1; j < rows; j++) {
        const double dx = tab[j] - tab[j - 1], slope = (frc[j] - frc[j - 1]) / dx;
        if (dx > 0 && std::fabs(slope) > Bushing_StiffMax)
            return tooStiff(inf, key, "characteristic's slope", std::fabs(slope), "N/m");
    }
    for (int j = 1; j < rows; j++) {
        const double dx = tab[j] - tab[j - 1], slope = (frc[j] - frc[j - 1]) / dx;
        if (dx > 0 && slope < 0)
            return iValueError(inf, key.c_str(),
                               "Bushing characteristic's force falls from row %d to row %d (a "
                               "negative stiffness of %g N/m)",
                               j, j + 1, slope);
    }
    return 0;
}

// Reads one translational axis from key; 0 or -1 (logged).
int readAxis(tInfo *inf, const std::string &key, tBushingAxis *a)
{
    const double c = iGetDblOpt(inf, key.c_str(), -1);
    // A "nan" or "inf" read as a number would pass every range check and only break the start
    // solution, far from its cause.
    if (iValuesFinite(inf, key.c_str(), &c, 1) < 0) return -1;
    if (c != -1) {
        if (c < 0) {
            LogErrF(EC_Init, "Negative stiffness is set for '%s': %g, file '%s'", key.c_str(), c,
                    iGetFilename(inf));
            return -1;
        }
        if (c > Bushing_StiffMax) return tooStiff(inf, key, "stiffness", c, "N/m");
        a->UseChar = 0;
        a->Stiff = c;
        return 0;
    }
    a->UseChar = 1;
    int rows = 0;
    float *tab = iGetTableFlt2(inf, key.c_str(), 2, &rows);
    if (tab == nullptr) return -1; // the reader reported it
    if (rows < 2) {
        // One point gives a force without a stiffness: the body would hang loose on it.
        std::free(tab);
        return iValueError(inf, key.c_str(),
                           "Bushing characteristic needs at least two rows of deflection and "
                           "force (%d given)",
                           rows);
    }
    const std::string ampKey = key + ".Amplify";
    const double amp = iGetDblOpt(inf, ampKey.c_str(), 1);
    std::vector<double> t(tab, tab + 2 * rows);
    if (iTableFinite(inf, key.c_str(), t.data(), rows, 2) < 0 ||
        iValuesFinite(inf, ampKey.c_str(), &amp, 1) < 0) {
        std::free(tab);
        return -1;
    }
    float *frc = tab + rows; // column by column: deflections, then forces
    for (int j = 0; j < rows; j++) frc[j] = static_cast<float>(frc[j] * amp);
    if (checkSlopes(inf, key, tab, rows) < 0) {
        std::free(tab);
        return -1;
    }
    a->Char = LMInit(tab, frc, rows, LM_FORM_BREAKPOINTS);
    std::free(tab);
    if (a->Char == nullptr) {
        LogErrF(EC_Init, "Can't initalize characteristic '%s'", key.c_str());
        return -1;
    }
    return 0;
}

// One row of three numbers: required (iGetTable) or optional (left as it is when absent). 0,
// or -1 when the reader reported a missing or malformed row or a value is not finite.
int readRow(tInfo *inf, const std::string &key, double v[3], bool required)
{
    int rows = 0;
    if (required) {
        if (iGetTable(inf, key.c_str(), v, 3, 3, &rows) < 0) return -1;
        return iValuesFinite(inf, key.c_str(), v, 3);
    }
    const int errors = Log_nError.load();
    if (iGetTableOpt(inf, key.c_str(), v, 3, 3, &rows) < 0) return -1;
    if (Log_nError.load() != errors) return -1; // present but no row of three
    return iValuesFinite(inf, key.c_str(), v, 3);
}

// A row of rates (what: a damping or a rotational stiffness) under key that must not be
// negative: a negative damping feeds energy into the motion, a negative stiffness pushes the
// bodies away from their rest. 0, or -1 after the message naming the value.
int nonNegative(tInfo *inf, const std::string &key, const double v[3], const char *what)
{
    for (int i = 0; i < 3; i++)
        if (v[i] < 0)
            return iValueError(inf, key.c_str(), "Bushing %s must not be negative ('%s')", what,
                               iValueText(inf, key.c_str()));
    return 0;
}

// A point of the bushing, a hardpoint of the axle.
int readPoint(tInfo *inf, const std::string &key, double v[3])
{
    int rows = 0;
    if (iGetTable(inf, key.c_str(), v, 3, 3, &rows) < 0) return -1;
    return MBSPoint_Check(inf, key.c_str(), v);
}

// The bushing frame from its three points (keys under the prefix p); 0 or -1 (logged with the
// key of the point that leaves it undefined).
int buildFrame(tInfo *inf, const std::string &p, tBushing *b)
{
    double ex[3], d[3], ez[3], ey[3];
    for (int i = 0; i < 3; i++) {
        ex[i] = b->pntaxis[i] - b->pos[i];
        d[i] = b->pntplane[i] - b->pos[i];
    }
    const double lx = norm(ex);
    if (lx == 0) {
        const std::string key = p + "pntaxis";
        return iValueError(inf, key.c_str(),
                           "Bushing position and point for x-axle are in the same point ('%s')",
                           iValueText(inf, key.c_str()));
    }
    for (double &e : ex) e /= lx;
    cross(ez, ex, d);
    // A point on the axis given in decimals leaves a cross product of rounding size, whose
    // direction is noise: such a plane point is on the axis as well.
    const double lz = norm(ez);
    if (lz <= 1e-9 * norm(d)) {
        const std::string key = p + "pntplane";
        return iValueError(inf, key.c_str(), "Bushing point for xy-plane is on the x-axle ('%s')",
                           iValueText(inf, key.c_str()));
    }
    for (double &e : ez) e /= lz;
    cross(ey, ez, ex);
    for (int i = 0; i < 3; i++) {
        b->TrFrBush2Bdy[i][0] = ex[i];
        b->TrFrBush2Bdy[i][1] = ey[i];
        b->TrFrBush2Bdy[i][2] = ez[i];
    }
    return 0;
}

// One log line: the label indented by eight blanks, the values from column 26 (a zero that a
// product left negative is written as 0).
void logRow(const char *label, const double v[3], double fac, const char *unit)
{
    Log("        %-17s%8.4f %8.4f %8.4f [%s]\n", label, v[0] * fac + 0.0, v[1] * fac + 0.0,
        v[2] * fac + 0.0, unit);
}

} // namespace

// ---- hardpoints ----

void MBSPoint_SetWheels(const double (*centres)[3])
{
    AxleWheels = centres;
}

int MBSPoint_Check(tInfo *inf, const char *key, const double v[3])
{
    if (iValuesFinite(inf, key, v, 3) < 0) return -1;
    if (AxleWheels == nullptr) return 0;
    const double dL = std::sqrt(vec3::distSq(v, AxleWheels[0]));
    const double dR = std::sqrt(vec3::distSq(v, AxleWheels[1]));
    if (std::fmin(dL, dR) <= MBSPoint_ReachMax) return 0;
    const double *w = AxleWheels[dL <= dR ? 0 : 1];
    return iValueError(inf, key,
                       "Value '%s' lies %.3g m from the nearer wheel centre (%g %g %g), beyond "
                       "the %g m an axle's points reach",
                       iValueText(inf, key), std::fmin(dL, dR), w[0], w[1], w[2],
                       MBSPoint_ReachMax);
}

// ---- bushings ----

int Bushing_New(tInfo *inf, const char *prefix, const char *name, tBushing *b)
{
    *b = tBushing{};
    char pre[256];
    snprintf(pre, sizeof pre, "%s.Bush%s.", prefix, name);
    const std::string p = pre;
    static const char *const axisKeys[3] = {"c_x", "c_y", "c_z"};
    for (int i = 0; i < 3; i++)
        if (readAxis(inf, p + axisKeys[i], &b->Axis[i]) < 0) return -1;
    if (readRow(inf, p + "k", b->k, true) < 0 || nonNegative(inf, p + "k", b->k, "damping") < 0)
        return -1;
    if (readRow(inf, p + "cT", b->cT, false) < 0) return -1;
    for (double cT : b->cT)
        if (cT > Bushing_StiffMax)
            return tooStiff(inf, p + "cT", "rotational stiffness", cT, "N m/rad");
    if (nonNegative(inf, p + "cT", b->cT, "rotational stiffness") < 0) return -1;
    b->RotActive = b->cT[0] != 0 || b->cT[1] != 0 || b->cT[2] != 0;
    if (readRow(inf, p + "kT", b->kT, false) < 0 ||
        nonNegative(inf, p + "kT", b->kT, "rotational damping") < 0)
        return -1;
    if (readPoint(inf, p + "pos", b->pos) < 0) return -1;
    if (readPoint(inf, p + "pntaxis", b->pntaxis) < 0) return -1;
    if (readPoint(inf, p + "pntplane", b->pntplane) < 0) return -1;
    if (readRow(inf, p + "Trq_KO", b->Trq_KO, false) < 0) return -1;
    return buildFrame(inf, p, b);
}

void Bushing_Calc(tBushing *b, const tMBSMarker *end1, const tMBSMarker *end2, double dt)
{
    translational(b, end1, end2);
    if (!b->RotActive) return;
    const double r1[3] = {b->r[0], b->r[1], b->r[2]};
    angles(b, end2);
    for (int i = 0; i < 3; i++) {
        b->Trq[i] = b->Trq_KO[i] - b->cT[i] * b->r[i];
        if (dt != 0) b->Trq[i] -= b->kT[i] * (b->r[i] - r1[i]) / dt;
    }
    vec3::matVec(b->Trq_0, b->TrFrBush2Fr0, b->Trq);
}

void Bushing_Calc_omega(tBushing *b, const tMBSMarker *end1, const tMBSMarker *end2, double dt)
{
    translational(b, end1, end2);
    for (int i = 0; i < 3; i++) b->omega_0[i] = end2->omega_0[i] - end1->omega_0[i];
    vec3::matTVec(b->omega, b->TrFrBush2Fr0, b->omega_0);
    vec3::matTVec(b->Frc_2, end2->Tr2Fr0, b->Frc_0);
    cross(b->Trq_2, end2->rel, b->Frc_2);
    if (!b->RotActive) return;
    angles(b, end2);
    for (int i = 0; i < 3; i++) {
        b->Trq[i] = b->Trq_KO[i] - b->cT[i] * b->r[i];
        if (dt != 0) b->Trq[i] -= b->kT[i] * b->omega[i];
        b->Trq_2[i] += b->Trq[i];
    }
    vec3::matVec(b->Trq_0, b->TrFrBush2Fr0, b->Trq);
}

double Bushing_Calc_FrcSecSpring(tBushing *b, int recompute, const double t[3], const double w[3])
{
    if (recompute)
        for (int i = 0; i < 3; i++) {
            b->t[i] = t[i];
            b->Frc[i] = staticForce(b, i, t[i]);
        }
    for (int i = 0; i < 3; i++) b->wFrc[i] = w[i];
    return dot(b->wFrc, b->Frc);
}

double Bushing_Calc_TrqSecSpring(tBushing *b, int recompute, const double r[3], const double w[3])
{
    if (!b->RotActive) return 0;
    if (recompute)
        for (int i = 0; i < 3; i++) {
            b->r[i] = r[i];
            b->Trq[i] = b->Trq_KO[i] - b->cT[i] * r[i];
        }
    // The weights of the angles turned into those of the torques about the bushing axes.
    double sx, cx, sz, cz;
    VecMath_SinCos(b->r[0], &sx, &cx);
    VecMath_SinCos(b->r[2], &sz, &cz);
    b->wTrq[0] = w[0] * cz - w[1] * cx * sz;
    b->wTrq[1] = w[1] * cx * cz + w[0] * sz;
    b->wTrq[2] = w[2] + w[1] * sx;
    return dot(b->wTrq, b->Trq);
}

double Bushing_Calc_Parasitic(tBushing *const *list, int n, const double *chan, const double *w,
                              int recompute)
{
    double sum = 0;
    for (int j = 0; 2 * j < n; j++) {
        tBushing *b = list[2 * j];
        const int ir = 10 + 6 * j, it = 13 + 6 * j;
        if (b->RotActive) sum += Bushing_Calc_TrqSecSpring(b, recompute, chan + ir, w + ir);
        sum += Bushing_Calc_FrcSecSpring(b, recompute, chan + it, w + it);
    }
    return sum;
}

void Bushing_SetRigid(double scale)
{
    RigidScale = scale;
}

void Bushing_Trl02FrBush(tBushing *b)
{
    const double l0[3] = {b->l0[0], b->l0[1], b->l0[2]};
    vec3::matTVec(b->l0, b->TrFrBush2Bdy, l0);
}

double Bushing_Energy(const tBushing *b)
{
    double e = 0;
    for (int i = 0; i < 3; i++) e += axisEnergy(b->Axis[i], b->l0[i] - b->t[i]);
    if (b->RotActive)
        for (int i = 0; i < 3; i++) e += (0.5 * b->cT[i] * b->r[i] - b->Trq_KO[i]) * b->r[i];
    return e;
}

void Bushing_Kinematic(tMBSMarker *end, const tMBSMotion *m)
{
    Marker_Kin(end->t_0, end->v_0, end->rel, m->t_0, m->v_0, m->Tr2Fr0, m->omega_0);
    for (int i = 0; i < 3; i++) end->omega_0[i] = m->omega_0[i];
}

void Bushing_RemoveFrc2SteerRack_y(double load[6], const tBushing *b, const double a[3])
{
    const double F = b->Frc_2[1];
    load[1] -= F;
    load[3] += a[2] * F;
    load[5] -= a[0] * F;
}

void Bushing_DeclQuants(tDDefault *def, const char *name, tBushing *b)
{
    char n[256];
    auto q = [&](const char *what) {
        snprintf(n, sizeof n, "Bush%s.%s", name, what);
        return n;
    };
    DDefDouble4_3x1(def, q("Frc"), "N", b->Frc, DDictPlace_None);
    DDefDouble4_3x1(def, q("Trq"), "Nm", b->Trq, DDictPlace_None);
    DDefDouble4_3x1c(def, q("t"), "m", b->t, DDictPlace_None);
    DDefDouble4_3x1c(def, q("v"), "m/s", b->v, DDictPlace_None);
    DDefDouble4_3x1c(def, q("r"), "rad", b->r, DDictPlace_None);
}

void MBSLog_BodyRows(const tMBSLogBody *rows, int n)
{
    for (int k = 0; k < n; k++) Bdy_Log(rows[k].b, rows[k].name);
}

void MBSLog_Bodies(const char *kind, const tMBSLogBody *rows, int n)
{
    Log("%s Axle Model Parameters\n", kind);
    Log("\n---- Bodies: --------------------------------------\n");
    MBSLog_BodyRows(rows, n);
}

void MBSLog_Vecs(const tMBSLogVec *rows, int n)
{
    for (int k = 0; k < n; k++) {
        const double *v = rows[k].v;
        Log("%s %12g %12g %12g m\n", rows[k].label, v[0], v[1], v[2]);
    }
}

void MBSLog_MarkerRows(const tMBSLogMarker *rows, int n)
{
    for (int k = 0; k < n; k++) {
        const double *v = rows[k].mk->rel;
        Log("%s %12g %12g %12g m\n", rows[k].label, v[0], v[1], v[2]);
    }
}

void MBSLog_Joints(const tMBSLogVec *rows, int n)
{
    Log("\n---- CoG to Joints: -------------------------------\n");
    MBSLog_Vecs(rows, n);
}

void MBSLog_Markers(const tMBSLogMarker *rows, int n)
{
    Log("\n---- CoG to Forces (xtof): ------------------------\n");
    MBSLog_MarkerRows(rows, n);
}

void MBSLog_BushRows(const tMBSLogBush *rows, int n)
{
    for (int k = 0; k < n; k++) Bushing_Log(rows[k].name, rows[k].b);
}

void MBSLog_Bushes(const tMBSLogBush *rows, int n)
{
    Log("\n---- Bushing: -------------------------------------\n");
    MBSLog_BushRows(rows, n);
}

void MBSLog_Bodies(const char *kind, std::initializer_list<tMBSLogPart<tMBSLogBody>> parts)
{
    MBSLog_Bodies(kind, nullptr, 0);
    for (const auto &p : parts) MBSLog_BodyRows(p.rows, p.n);
}

void MBSLog_Joints(std::initializer_list<tMBSLogPart<tMBSLogVec>> parts)
{
    MBSLog_Joints(nullptr, 0);
    for (const auto &p : parts) MBSLog_Vecs(p.rows, p.n);
}

void MBSLog_Markers(std::initializer_list<tMBSLogPart<tMBSLogMarker>> parts)
{
    MBSLog_Markers(nullptr, 0);
    for (const auto &p : parts) MBSLog_MarkerRows(p.rows, p.n);
}

void MBSLog_Bushes(std::initializer_list<tMBSLogPart<tMBSLogBush>> parts)
{
    MBSLog_Bushes(nullptr, 0);
    for (const auto &p : parts) MBSLog_BushRows(p.rows, p.n);
}

void Bushing_Log(const char *title, const tBushing *b)
{
    Log("Bushing %s:\n", title);
    logRow("Position:", b->pos, 1, "m");
    logRow("Damping:", b->k, 1, "Ns/m");
    logRow("Rot.Stiff.:", b->cT, 1, "Nm/rad");
    logRow("Rot.Damp.:", b->kT, 1, "Nms/rad");
    logRow("Trq_KO:", b->Trq_KO, 1, "Nm");
    logRow("Trq:", b->Trq, 1, "Nm");
    logRow("Length0:", b->l0, 1000, "mm");
    logRow("Frc:", b->Frc, 1, "N");
    for (int i = 0; i < 3; i++)
        Log("        %-17s%8.4f %8.4f %8.4f\n", i == 0 ? "TrFrBush2Bdy:" : "",
            b->TrFrBush2Bdy[i][0] + 0.0, b->TrFrBush2Bdy[i][1] + 0.0, b->TrFrBush2Bdy[i][2] + 0.0);
    Log("\n");
}

void Bushing_Delete(tBushing *b)
{
    for (tBushingAxis &a : b->Axis) {
        LMDelete(a.Char);
        a.Char = nullptr;
    }
}

// ---- plungers ----

int Plunger_GetTireParam(tPlunger *p, tInfo *tireInf)
{
    const int errors = GetInfoErrorCount();
    p->NomRadius = iGetDbl(tireInf, "NomRadius");
    p->RimRadius = iGetDblOpt(tireInf, "RimRadius", -1);
    if (p->RimRadius == -1)
        p->RimRadius =
            p->NomRadius - iGetDbl(tireInf, "NomWidth") * iGetDbl(tireInf, "AspectRatio");
    p->l0 = p->NomRadius - p->RimRadius;
    p->RadialStiff = iGetDbl(tireInf, "Radial.Stiffness");
    p->RadialDamp = Plunger_RadialDamp;
    if (GetInfoErrorCount() != errors) return -1;
    // The plunger stands between the rim and the road: a radius that is no length, a rim outside
    // the tire or a spring that pushes the wheel away would carry the axle on nothing.
    if (!(p->NomRadius > 0) || !std::isfinite(p->NomRadius))
        return iValueError(tireInf, "NomRadius", "Tire radius must be a positive number ('%s')",
                           iValueText(tireInf, "NomRadius"));
    if (!(p->RimRadius > 0 && p->RimRadius < p->NomRadius)) {
        const char *key = iEntryHasValue(tireInf, "RimRadius") ? "RimRadius" : "AspectRatio";
        return iValueError(tireInf, key,
                           "The rim's radius %g m must lie between 0 and the tire's radius %g m "
                           "('%s')",
                           p->RimRadius, p->NomRadius, iValueText(tireInf, key));
    }
    if (!(p->RadialStiff > 0) || !std::isfinite(p->RadialStiff))
        return iValueError(tireInf, "Radial.Stiffness",
                           "Tire radial stiffness must be a positive number ('%s')",
                           iValueText(tireInf, "Radial.Stiffness"));
    return 0;
}

int Plunger_Calc(tPlunger *p, const tMBSMarker *wheel)
{
    p->dz = wheel->t_0[2] - p->zRef;
    p->vz = wheel->v_0[2] - p->vzRef;
    p->Frc = (p->l0 - p->dz) * p->RadialStiff - p->vz * p->RadialDamp;
    return 0;
}

int Plunger_Calc3D(tPlunger *p, const tMBSMarker *wheel, const tMBSTireRef *ref, int keep,
                   int incremental)
{
    double n[3], d[3];
    column(n, ref->C, 2);
    for (int i = 0; i < 3; i++) d[i] = wheel->t_0[i] - ref->P[i];
    p->dz = dot(d, n);
    p->vz = dot(n, wheel->v_0);
    const double x = p->l0 - p->dz;
    if (!keep) {
        p->dz0 = x;
        p->vz0 = p->vz;
    }
    p->Frc = x * p->RadialStiff - p->vz * p->RadialDamp;
    if (incremental) p->Frc -= p->RadialStiff * p->dz0 - p->RadialDamp * p->vz0;
    return 0;
}

// ---- sub-steps of the force-coupled axles ----

void oversampling_TireFrcs(tSuspKnC_IF *sif, tPlunger *p, double F[3], const tMBSMarker *wheel,
                           int mode, int incremental, int keep)
{
    if (mode != SuspMBS_Plunger3D) {
        Plunger_Calc(p, wheel);
        p->FrcOS = p->Frc;
        F[2] = 0;
        return;
    }
    const tMBSTireRef *ref = sif->FrcCpl.TireRef;
    Plunger_Calc3D(p, wheel, ref, keep, incremental);
    double f[3];
    vec3::matTVec(f, ref->C, F);
    const bool lifted = sif->Frc2WC[2] == 0 && SimCore.State >= SCState_Simulate;
    f[2] = lifted ? 0 : (incremental ? f[2] : 0) + p->Frc;
    vec3::matVec(F, ref->C, f);
    p->FrcOS = p->Frc;
    p->Frc = 0;
}

int qComp_Calc(tSuspKnC_IF *sif, const tMBSMotion *body, const tPlunger *p, double x, int flag)
{
    tMBSTireRef *ref = sif->FrcCpl.TireRef;
    if (SimCore.State < SCState_Simulate && ref->Q[2] != 0)
        for (int i = 0; i < 3; i++) ref->P[i] = ref->Q[i] + sif->FrcCpl.TireRefOffset[i];
    if (sif->FrcCpl.qCalc == 2) {
        sif->FrcCpl.qCalc = 1;
        return 1;
    }
    double d[3], ez[3];
    for (int i = 0; i < 3; i++) d[i] = ref->P[i] - body->t_0[i];
    if (sif->Frc2WC[2] == 0 && flag && SimCore.State >= SCState_Simulate) {
        sif->qComp = x - p->l0;
        sif->qpComp = 0;
        return 0;
    }
    column(ez, body->Tr2Fr0, 2);
    sif->qComp = dot(ez, d) - p->tz0 + x;
    sif->qpComp = -(body->v_0[2] + body->omega_0[0] * d[1] - body->omega_0[1] * d[0]);
    return 0;
}

int oversampling_Vehicle(tMBSMotion *vhcl, tMBSMotion *axle, double Tr2Fr0[3][3],
                         const double offset[3], double dt)
{
    if (SimCore.State <= SCState_StartSim) return 0;
    Integrate_AF(vhcl, dt, 0.5);
    double sx, cx, sy, cy, sz, cz;
    VecMath_SinCos(vhcl->r_zyx[0], &sx, &cx);
    VecMath_SinCos(vhcl->r_zyx[1], &sy, &cy);
    VecMath_SinCos(vhcl->r_zyx[2], &sz, &cz);
    // Rz(rz) Ry(ry) Rx(rx)
    const double R[3][3] = {{cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx},
                            {sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx},
                            {-sy, cy * sx, cy * cx}};
    std::memcpy(vhcl->Tr2Fr0, R, sizeof R);
    std::memcpy(Tr2Fr0, R, sizeof R);
    std::memcpy(axle->Tr2Fr0, R, sizeof R);
    for (int i = 0; i < 3; i++) {
        axle->r_zyx[i] = vhcl->r_zyx[i];
        axle->rv_zyx[i] = vhcl->rv_zyx[i];
        axle->ra_zyx[i] = vhcl->ra_zyx[i];
        axle->omega_0[i] = vhcl->omega_0[i];
    }
    const double r[3] = {-offset[0], -offset[1], -offset[2]};
    Marker_Kin(axle->t_0, axle->v_0, r, vhcl->t_0, vhcl->v_0, vhcl->Tr2Fr0, vhcl->omega_0);
    return 0;
}

void Integrate_AF(tMBSMotion *m, double dt, double b)
{
    for (int i = 0; i < 3; i++) {
        m->t_0[i] += (m->v_0[i] + b * m->a_0[i] * dt) * dt;
        m->v_0[i] += m->a_0[i] * dt;
        m->r_zyx[i] += (m->rv_zyx[i] + b * m->ra_zyx[i] * dt) * dt;
        m->rv_zyx[i] += m->ra_zyx[i] * dt;
    }
}

void Read_AF(tMBSMotion *dst, const tMBSMotion *src)
{
    *dst = *src;
}

void Marker_Kin(double pos[3], double vel[3], const double r[3], const double bodyPos[3],
                const double bodyVel[3], const double Tr2Fr0[3][3], const double omega[3])
{
    double p[3], w[3];
    vec3::matVec(p, Tr2Fr0, r);
    cross(w, omega, p);
    const double v[3] = {bodyVel[0] + w[0], bodyVel[1] + w[1], bodyVel[2] + w[2]};
    for (int i = 0; i < 3; i++) {
        pos[i] = bodyPos[i] + p[i];
        vel[i] = v[i];
    }
}

// ---- geometry ----

void Calc_GenFrcElem(double *len, double *rate, double dir[3], const double p1[3],
                     const double p2[3], const double v1[3], const double v2[3])
{
    const double d[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
    const double L = norm(d);
    *len = d[2] < 0 ? -L : L;
    for (int i = 0; i < 3; i++) dir[i] = L == 0 ? 0 : d[i] / L;
    const double dv[3] = {v1[0] - v2[0], v1[1] - v2[1], v1[2] - v2[2]};
    const double r = dot(dv, dir);
    *rate = std::fabs(r) < 1e-12 ? 0 : r;
}

void Calc_StabiMBS(double *sinOut, double *cosOut, tMBSStabi *s)
{
    s->Ang = s->Ang0 - VecMath_Atan2(s->u[2], s->u[0]);
    double sa, ca;
    VecMath_SinCos(s->Ang, &sa, &ca);
    *sinOut = s->Len * sa;
    *cosOut = s->Len * ca;
    s->AngRate = s->w1 * s->s[0] + s->w2 * s->s[2];
}

void SmoothInput(double *value, double *buf, tMBSSmooth *st)
{
    buf[st->idx] = *value;
    double sum = 0;
    for (int i = 0; i < st->n; i++) sum += buf[i];
    *value = sum / st->n;
    st->idx = (st->idx + 1) % st->n;
}

// ---- map writers, masses, names ----

void Save_KinVec2MData(tMData *md, int i, int j, const tSuspKnC_IF *sif)
{
    for (int k = 0; k < SuspKin_n; k++) MData3DSetVal(md, i, j, 0, k, sif->Kin[k]);
}

void Save_ComVec2MData(tMData *md, int i, int j, const tSuspKnC_IF *sif, const double ref[6])
{
    for (int k = 0; k < 6; k++) MData3DSetVal(md, i, j, 0, k, sif->Kin[k] - ref[k]);
}

double Calc_MassDistribFacForAngle(double a)
{
    double s, c;
    VecMath_SinCos(a, &s, &c);
    return a <= 0 ? 0.5 * c * c : 1 - 0.5 * c * c;
}

void Bdy_AddRed(tBdy *dst, const tBdy *src, double fac)
{
    tBdy part;
    Bdy_Copy(&part, src);
    part.mass *= fac;
    for (auto &row : part.I)
        for (double &e : row) e *= fac;
    part.weight = -BDY_GRAVITY * part.mass;
    Bdy_Add(dst, &part);
}

void DeclQuants_Pre(char *out, int size, const char *kind, int suspNo)
{
    if (TireNo_VhclClass_Id(suspNo) != 4) {
        snprintf(out, size, "%s.%s.", kind, SuspMod_SuspPre(suspNo));
        return;
    }
    char tr[32];
    Gen_No2Prefix(tr, sizeof tr, ObjIdType_Trailer, Tire_No2VhclNo(suspNo), ObjIdPrefix_ShortCap);
    snprintf(out, size, "%s.%s.%s.", tr, kind, Tire_TireNo_StrGen(suspNo, TireNoStyle_SuspShort));
}
