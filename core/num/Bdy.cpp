// Rigid-body parameters: reading bodies and mount frames through the parameter access layer
// (in the models' _New, main or test-run start thread), and the body arithmetic (union by the
// parallel-axis rule, reference shift), which models may also call in the cycle.
#include "core/num/Bdy.h"

#include "core/num/ObjectId.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string keyOf(const char *prefix, const char *suffix)
{
    return std::string(prefix != nullptr ? prefix : "") + suffix;
}

// A table of the key: mandatory reads report and count a failure through the access layer,
// optional ones return NULL for a missing key. The caller frees the result.
double *readTable(tInfo *inf, const std::string &key, int columns, int *rows, int optional)
{
    *rows = 0;
    if (optional) return iGetTableOpt2(inf, key.c_str(), nullptr, columns, rows);
    return iGetTable2(inf, key.c_str(), columns, rows);
}

// Shared body of the WoP readers.
int getWoP(tInfo *inf, const char *prefix, tBdy *b, int optional)
{
    Bdy_Clear(b);
    if (iGetMass(inf, prefix, b, optional) < 0) {
        Bdy_Clear(b);
        return -1;
    }
    if (b->mass == 0) return 0;
    if (iGetI(inf, prefix, b, optional) < 0) {
        Bdy_Clear(b);
        return -1;
    }
    return 0;
}

} // namespace

// ---- reading bodies ----

int iGetMass(tInfo *inf, const char *prefix, tBdy *b, int optional)
{
    int rows;
    double *t = readTable(inf, keyOf(prefix, ".mass"), 1, &rows, optional);
    if (t == nullptr) return optional ? 0 : -1;
    // Several values: the first is the mass only while the second is not 0.
    b->mass = rows == 1 || t[1] != 0 ? t[0] : 0;
    b->weight = -BDY_GRAVITY * b->mass;
    free(t);
    return 0;
}

int iGetPos(tInfo *inf, const char *prefix, tBdy *b, int optional)
{
    int rows;
    double *t = readTable(inf, keyOf(prefix, ".pos"), -3, &rows, optional);
    if (t == nullptr) return optional ? 0 : -1;
    for (int k = 0; k < 3; k++) b->pos[k] = t[k]; // first row
    free(t);
    return 0;
}

int iGetI(tInfo *inf, const char *prefix, tBdy *b, int optional)
{
    const std::string key = keyOf(prefix, ".I");
    int rows;
    double *t = readTable(inf, key, 1, &rows, optional);
    if (t == nullptr) return optional ? 0 : -1;
    if (rows != 3 && rows != 6) {
        LogErrF(EC_Init, "Inertia with %d values, expected 3 or 6 values, key '%s', file '%s'",
                rows, key.c_str(), iGetFilename(inf));
        free(t);
        return -1;
    }
    for (int k = 0; k < 3; k++) b->I[k][k] = t[k];
    if (rows == 6) {
        b->I[1][2] = b->I[2][1] = t[3]; // Iyz
        b->I[0][2] = b->I[2][0] = t[4]; // Ixz
        b->I[0][1] = b->I[1][0] = t[5]; // Ixy
    }
    free(t);
    return 0;
}

int iGetFrame(tInfo *inf, const char *prefix, int *frame)
{
    const std::string key = keyOf(prefix, ".Mounting");
    const char *name = iGetStrOpt(inf, key.c_str(), "");
    if (name == nullptr) name = "";
    // The vehicle's frame names, with the body frame also as "Fr1" or no name at all.
    int code = name[0] == '\0' || strcmp(name, "Fr1") == 0 ? (int)MountFrame_Fr1A
                                                           : cameraRSI_MountFrame2VhclEnum(name);
    if (code == MountFrame_Other) {
        *frame = Bdy_FrameUnknown;
        LogErrF(EC_Init, "Unknown mount frame '%s', key '%s', file '%s'", name, key.c_str(),
                iGetFilename(inf));
        return -1;
    }
    *frame = code;
    return 0;
}

int iGetBdy(tInfo *inf, const char *prefix, tBdy *b)
{
    Bdy_Clear(b);
    const int nErr0 = GetInfoErrorCount();
    iGetMass(inf, prefix, b, 0);
    iGetPos(inf, prefix, b, 0);
    iGetI(inf, prefix, b, 0); // a wrong count is the log's error, not the access layer's
    if (GetInfoErrorCount() != nErr0) {
        Bdy_Clear(b);
        return -1;
    }
    return b->mass == 0 ? 1 : 0;
}

int iGetBdyOpt(tInfo *inf, const char *prefix, tBdy *b)
{
    Bdy_Clear(b);
    iGetMass(inf, prefix, b, 1);
    if (b->mass == 0) return 1;
    iGetPos(inf, prefix, b, 1);
    return iGetI(inf, prefix, b, 1) < 0 ? -1 : 0;
}

int iGetBdyWoP(tInfo *inf, const char *prefix, tBdy *b)
{
    return getWoP(inf, prefix, b, 0);
}

int iGetBdyOptWoP(tInfo *inf, const char *prefix, tBdy *b)
{
    return getWoP(inf, prefix, b, 1);
}

int iGetBdyAndFrame_Vhcl(tInfo *inf, const char *prefix, tBdy *b, int *frame)
{
    Bdy_Clear(b);
    iGetMass(inf, prefix, b, 1);
    if (b->mass != 0) {
        iGetPos(inf, prefix, b, 1);
        iGetI(inf, prefix, b, 1);
    }
    const int rc = iGetFrame(inf, prefix, frame);
    if (rc < 0) LogErrF(EC_Init, "Reading '%s' failed", prefix != nullptr ? prefix : "");
    return rc;
}

int TwistBeam_GetVarSizeCarrierParam(tInfo *inf, const char *key, const char *msgPrefix,
                                     double *value)
{
    // Older data sets give the carrier as a vector; only its z component counts.
    int rows = 0;
    double *t = iGetTableOpt3(inf, key, nullptr, -3, &rows);
    if (t != nullptr && rows > 0) {
        *value = t[2];
        free(t);
        Log("%s: Key '%s'. Expected one value, got three. Will use z-value.\n", msgPrefix, key);
        return 0;
    }
    free(t);
    t = iGetTableOpt3(inf, key, nullptr, 1, &rows);
    if (t == nullptr) {
        LogErrF(EC_Init, "%s: Missing entry or syntax error, key '%s', file '%s'", msgPrefix, key,
                iGetFilename(inf));
        return -1;
    }
    *value = t[0];
    free(t);
    return 0;
}

// ---- arithmetic ----

void Bdy_Clear(tBdy *b)
{
    memset(b, 0, sizeof *b);
}

void Bdy_Copy(tBdy *dst, const tBdy *src)
{
    *dst = *src;
}

void Bdy_ExaminInert(tBdy *b, double eps)
{
    const double lim = std::fabs(eps);
    double *v = &b->I[0][0];
    for (int k = 0; k < 9; k++) v[k] = std::fabs(v[k]) < lim ? 0.0 : v[k];
}

void Bdy_Log(const tBdy *b, const char *name)
{
    if (b == nullptr) return;
    Log("%-20s:  %8g kg  %10g m    %10g m    %10g m\n", name != nullptr ? name : "", b->mass,
        b->pos[0], b->pos[1], b->pos[2]);
    for (const auto &row : b->I)
        Log("                               %15g %15g %15g\n", row[0], row[1], row[2]);
}

namespace {

// Mass, weight and centre of mass of the union of p and q into b (which may be either).
inline void unionWoI(tBdy *b, const tBdy &p, const tBdy &q)
{
    const double m1 = p.mass, m2 = q.mass, m = m1 + m2;
    double g[3];
    for (int k = 0; k < 3; k++) {
        if (m == 0)
            g[k] = p.pos[k];
        else if (m1 == 0)
            g[k] = q.pos[k];
        else
            g[k] = (m1 * p.pos[k] + m2 * q.pos[k]) / m;
    }
    memcpy(b->pos, g, sizeof g);
    b->mass = m;
    b->weight = -BDY_GRAVITY * m;
}

// One part's share in a union's inertia I about the union's centre of mass g: the part's own
// inertia Ip (elements xx, yy, zz, xy, xz, yz) and its mass mp at pp, added element by element.
void addPartInertia(double I[6], const double g[3], double mp, const double pp[3],
                    const double Ip[6])
{
    const double rx = pp[0] - g[0], ry = pp[1] - g[1], rz = pp[2] - g[2];
    I[0] += Ip[0] + mp * (ry * ry + rz * rz);
    I[1] += Ip[1] + mp * (rx * rx + rz * rz);
    I[2] += Ip[2] + mp * (rx * rx + ry * ry);
    I[3] += Ip[3] - mp * rx * ry;
    I[4] += Ip[4] - mp * rx * rz;
    I[5] += Ip[5] - mp * ry * rz;
}

} // namespace

void Bdy_Add(tBdy *b, const tBdy *add)
{
    // From values read first: add may be b itself.
    const double m1 = b->mass, m2 = add->mass, m = m1 + m2;
    const double p1[3] = {b->pos[0], b->pos[1], b->pos[2]};
    const double p2[3] = {add->pos[0], add->pos[1], add->pos[2]};
    const double I1[6] = {b->I[0][0], b->I[1][1], b->I[2][2], b->I[0][1], b->I[0][2], b->I[1][2]};
    const double I2[6] = {add->I[0][0], add->I[1][1], add->I[2][2],
                          add->I[0][1], add->I[0][2], add->I[1][2]};
    double g[3];
    for (int k = 0; k < 3; k++) {
        if (m == 0)
            g[k] = p1[k];
        else if (m1 == 0)
            g[k] = p2[k];
        else
            g[k] = (m1 * p1[k] + m2 * p2[k]) / m;
    }
    // Each element as the sum 0 + first part + second part, in that order.
    double I[6] = {0, 0, 0, 0, 0, 0};
    addPartInertia(I, g, m1, p1, I1);
    addPartInertia(I, g, m2, p2, I2);
    memcpy(b->pos, g, sizeof g);
    b->mass = m;
    b->weight = -BDY_GRAVITY * m;
    b->I[0][0] = I[0];
    b->I[1][1] = I[1];
    b->I[2][2] = I[2];
    b->I[0][1] = b->I[1][0] = I[3];
    b->I[0][2] = b->I[2][0] = I[4];
    b->I[1][2] = b->I[2][1] = I[5];
}

void Bdy_AddWoI(tBdy *b, const tBdy *add)
{
    unionWoI(b, *b, *add);
}

void Bdy_CoMShift(tBdy *b, const double d[3])
{
    const double m = b->mass, dx = d[0], dy = d[1], dz = d[2];
    for (int k = 0; k < 3; k++) b->pos[k] += d[k];
    b->I[0][0] -= m * (dy * dy + dz * dz);
    b->I[1][1] -= m * (dx * dx + dz * dz);
    b->I[2][2] -= m * (dx * dx + dy * dy);
    b->I[0][1] = b->I[1][0] = b->I[0][1] + m * dx * dy;
    b->I[0][2] = b->I[2][0] = b->I[0][2] + m * dx * dz;
    b->I[1][2] = b->I[2][1] = b->I[1][2] + m * dy * dz;
}

void Frc_Clear(double forces[6])
{
    for (int k = 0; k < 6; k++) forces[k] = 0;
}
