// Rigid-body parameters: reads the bodies of the vehicle, trailer and axle models (mass, centre
// of mass, inertia tensor, mount frame) from parameter keys under a prefix in their _New, and
// combines bodies (total mass, common centre of mass, inertia about it by the parallel-axis
// rule) or shifts an inertia to a new reference point. The arithmetic allocates nothing.
#pragma once

struct tInfo;

// Gravity used for a body's weight force along z [m/s^2].
#define BDY_GRAVITY 9.806

// One rigid body.
struct tBdy {
    double mass;    // [kg]
    double I[3][3]; // inertia tensor about the centre of mass, row-major, symmetric [kg m^2]
    double pos[3];  // centre of mass in the frame the body is given in [m]
    double weight;  // -BDY_GRAVITY * mass: the gravity force along z [N]
};

// Mount-frame code of a body whose ".Mounting" names no known frame.
enum { Bdy_FrameUnknown = 901 };

// ---- reading bodies ----
// Keys: prefix followed by ".mass", ".pos", ".I" (3 values Ixx Iyy Izz, or 6 with Iyz Ixz Ixy)
// and ".Mounting". Mandatory reads (optional = 0) fail with -1 when the parameter-file access
// layer cannot read the key, which it reports and counts; optional reads of a missing key
// return 0 and leave b unchanged.

int iGetMass(tInfo *inf, const char *prefix, tBdy *b, int optional); // also sets the weight
int iGetPos(tInfo *inf, const char *prefix, tBdy *b, int optional);
// -1 also for a count other than 3 or 6 (logged as an EC_Init error, not counted by the access
// layer); the inertia is then left as it was.
int iGetI(tInfo *inf, const char *prefix, tBdy *b, int optional);
// Mount-frame code of ".Mounting" (tMountFrameIdx; empty, "Fr1" and "Fr1A" give 200). -1 and
// Bdy_FrameUnknown for an unknown name, logged.
int iGetFrame(tInfo *inf, const char *prefix, int *frame);

// Mass, position and inertia, all mandatory: -1 (b cleared) when the access layer counted
// errors meanwhile, else 1 for a mass of 0 and 0 otherwise.
int iGetBdy(tInfo *inf, const char *prefix, tBdy *b);
// All optional: 1 when the mass is 0 (or missing); -1 for an inertia with a wrong count; 0.
int iGetBdyOpt(tInfo *inf, const char *prefix, tBdy *b);
// Bodies without position: mass, and inertia when the mass is not 0, mandatory (WoP) or
// optional (OptWoP). 0, or -1 with b cleared on any failure.
int iGetBdyWoP(tInfo *inf, const char *prefix, tBdy *b);
int iGetBdyOptWoP(tInfo *inf, const char *prefix, tBdy *b);
// Optional mass (position and inertia when it is not 0), then the mount frame: iGetFrame's
// result.
int iGetBdyAndFrame_Vhcl(tInfo *inf, const char *prefix, tBdy *b, int *frame);

// The twist-beam axle's carrier parameter: one value, or the third of three (with an
// information line). 0, or -1 (logged) when the key is missing or malformed.
int TwistBeam_GetVarSizeCarrierParam(tInfo *inf, const char *key, const char *msgPrefix,
                                     double *value);

// ---- arithmetic ----

void Bdy_Clear(tBdy *b);
void Bdy_Copy(tBdy *dst, const tBdy *src);
// Sets every inertia element of magnitude below |eps| to 0.
void Bdy_ExaminInert(tBdy *b, double eps);
// Logs mass, position and inertia under name (nothing for a NULL body).
void Bdy_Log(const tBdy *b, const char *name);
// b becomes the union of b and add: mass, centre of mass, inertia about it.
void Bdy_Add(tBdy *b, const tBdy *add);
// One part's share in a union's inertia I about the union's centre of mass g: the part's own
// inertia Ip (elements xx, yy, zz, xy, xz, yz) and its mass mp at pp, added element by element.
// Any number type: the car's composites run it on pairs of lanes too.
template <class T>
inline __attribute__((always_inline)) void Bdy_AddPartInertia(T (&I)[6], const T (&g)[3], T mp,
                                                              const T *pp, const T *Ip)
{
    const T rx = pp[0] - g[0], ry = pp[1] - g[1], rz = pp[2] - g[2];
    I[0] += Ip[0] + mp * (ry * ry + rz * rz);
    I[1] += Ip[1] + mp * (rx * rx + rz * rz);
    I[2] += Ip[2] + mp * (rx * rx + ry * ry);
    I[3] += Ip[3] - mp * rx * ry;
    I[4] += Ip[4] - mp * rx * rz;
    I[5] += Ip[5] - mp * ry * rz;
}
// Bdy_Add inline, for the cycle's composites that sum a body with its wheel carriers each step.
inline void Bdy_AddInline(tBdy *b, const tBdy *add)
{
    // Bodies are added every cycle (the car's composites with their moving wheel carriers), so
    // the union is formed here in one piece, from values read first: add may be b itself.
    const double m1 = b->mass, m2 = add->mass, m = m1 + m2;
    const double p1[3] = {b->pos[0], b->pos[1], b->pos[2]};
    const double p2[3] = {add->pos[0], add->pos[1], add->pos[2]};
    const double I1[6] = {b->I[0][0], b->I[1][1], b->I[2][2], b->I[0][1], b->I[0][2], b->I[1][2]};
    const double I2[6] = {add->I[0][0], add->I[1][1], add->I[2][2],
                          add->I[0][1], add->I[0][2], add->I[1][2]};
    double g[3];
    if (m == 0)
        g[0] = p1[0], g[1] = p1[1], g[2] = p1[2];
    else if (m1 == 0)
        g[0] = p2[0], g[1] = p2[1], g[2] = p2[2];
    else
        for (int k = 0; k < 3; k++) g[k] = (m1 * p1[k] + m2 * p2[k]) / m;
    // Each element as the sum 0 + first part + second part, in that order.
    double I[6] = {0, 0, 0, 0, 0, 0};
    Bdy_AddPartInertia(I, g, m1, p1, I1);
    Bdy_AddPartInertia(I, g, m2, p2, I2);
    b->pos[0] = g[0], b->pos[1] = g[1], b->pos[2] = g[2];
    b->mass = m;
    b->weight = -BDY_GRAVITY * m;
    b->I[0][0] = I[0];
    b->I[1][1] = I[1];
    b->I[2][2] = I[2];
    b->I[0][1] = b->I[1][0] = I[3];
    b->I[0][2] = b->I[2][0] = I[4];
    b->I[1][2] = b->I[2][1] = I[5];
}
// Mass and centre of mass only; b's inertia stays.
void Bdy_AddWoI(tBdy *b, const tBdy *add);
// b's inertia was given about a point from which the centre of mass lies at d: moves pos by d
// and the inertia to the centre of mass.
void Bdy_CoMShift(tBdy *b, const double d[3]);
// Sets a force and torque record (fx, fy, fz, tx, ty, tz) to 0.
void Frc_Clear(double forces[6]);
