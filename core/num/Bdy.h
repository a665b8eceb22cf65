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
// Mass and centre of mass only; b's inertia stays.
void Bdy_AddWoI(tBdy *b, const tBdy *add);
// b's inertia was given about a point from which the centre of mass lies at d: moves pos by d
// and the inertia to the centre of mass.
void Bdy_CoMShift(tBdy *b, const double d[3]);
// Sets a force and torque record (fx, fy, fz, tx, ty, tz) to 0.
void Frc_Clear(double forces[6]);
