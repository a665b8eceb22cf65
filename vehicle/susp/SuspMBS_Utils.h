// What every multibody axle kind shares: the elastic bushing (read from the axle's parameters,
// its force and torque from the motion of its two markers, its share of the parasitic stiffness,
// its quantities and log), the tire's radial spring (plunger) in its one- and three-dimensional
// form, the helpers that feed body motion and tire forces into the sub-steps, the compression
// coordinate, force-element and stabilizer geometry, the map writers, the carrier's lumped mass
// and the quantity prefix. Records in vehicle/records/SuspMBSRecords.h, owned by the calling
// axle. Vehicle thread; _New, _DeclQuants and _Log at the test-run start; nothing else here
// allocates or logs.
#pragma once

#include "vehicle/records/SuspKnCRecords.h"
#include "vehicle/records/SuspMBSRecords.h"

#include <initializer_list>

struct tBdy;
struct tDDefault;
struct tInfo;
struct tMData;

// Radial damping of the plunger, whatever the tire's own [N s/m].
constexpr double Plunger_RadialDamp = 20000.0;
// Sub-step modes of the tire force in oversampling_TireFrcs.
enum { SuspMBS_Plunger1D = 0, SuspMBS_Plunger3D = 1 };

// ---- hardpoints ----

// How far a hardpoint may lie from the nearer wheel centre of its axle [m]. The points of a car's
// axle lie within 0.9 m of a wheel centre (the example axles' farthest is a wishbone bushing's
// axis point 0.82 m off; struts, trailing arms and the rack's middle within half a track), a
// truck's within some 1.5 m (half its track of up to 2.5 m, trailing arms of a metre): 2 m keeps
// every axle of a road vehicle, while a point placed a metre or more off by a slip of the pen (a
// wrong sign, a digit too many, millimetres for metres) lies beyond it.
constexpr double MBSPoint_ReachMax = 2.0;
// The wheel centres (left, right, in the axle file's frame) that the hardpoints read from now on
// are held to, while a kind's New reads its axle; nullptr: none (a reader outside an axle's set
// up checks only that the numbers are finite).
void MBSPoint_SetWheels(const double (*centres)[3]);
// A hardpoint's three numbers v as read from key: 0 when they are finite and, with wheel centres
// set, lie within MBSPoint_ReachMax of the nearer; else -1 after "Value '<v>' holds a number that
// is not finite" or "Value '<v>' lies <d> m from the nearer wheel centre (<x> <y> <z>), beyond
// the 2 m an axle's points reach", key and file (counted).
int MBSPoint_Check(tInfo *inf, const char *key, const double v[3]);

// ---- bushings ----

// The stiffest bushing axis the multibody axles take [N/m, and N m/rad about an axis]: their
// static solves resolve its forces to their rounding, slower as it grows (on the example axles
// with every bushing of 1e8 N/m in seconds, of 1e9 N/m within minutes); stiffer, they take hours
// or fail. 1e8 N/m holds a joint within 0.1 mm under 10 kN, as good as rigid.
constexpr double Bushing_StiffMax = 1e9;
// Reads the bushing under "<prefix>.Bush<name>.": per axis "c_x", "c_y", "c_z" a constant
// stiffness (0 or more) or, when absent, -1 or a table, the characteristic (deflection [m],
// force [N]) with its factor "<key>.Amplify"; "k" (required), "cT", "kT" (optional), "pos",
// "pntaxis", "pntplane" (required, hardpoints: MBSPoint_Check), "Trq_KO" (optional); and builds
// the bushing frame. 0, or -1 after the reason is logged (class Initialization), stopping at the
// first failure. Refused naming key, value and file: a number that is not finite, a stiffness, a
// characteristic's slope or a "cT" beyond Bushing_StiffMax, a damping "k" or "kT" or a "cT"
// below 0, a characteristic whose force falls with the deflection (a negative stiffness there),
// and points that leave the frame undefined ("pntaxis" on "pos", "pntplane" on the axis). b is
// zeroed first; what it holds afterwards is freed with Bushing_Delete.
int Bushing_New(tInfo *inf, const char *prefix, const char *name, tBushing *b);
// (motion of the two ends) => the bushing's displacement, force and, when RotActive, angles and
// torque on the second end's body; dt 0 (the static solves) drops the rotational damping.
void Bushing_Calc(tBushing *b, const tMBSMarker *end1, const tMBSMarker *end2, double dt);
// As Bushing_Calc, but the rotational damping from the relative angular velocity, and the force
// and its moment about the reference point in the second body's axes (Frc_2, Trq_2).
void Bushing_Calc_omega(tBushing *b, const tMBSMarker *end1, const tMBSMarker *end2, double dt);
// Force share of the parasitic stiffness: weights . spring force. recompute 1: the spring force
// at the given displacements t (no damping), else the one of the last evaluation.
double Bushing_Calc_FrcSecSpring(tBushing *b, int recompute, const double t[3], const double w[3]);
// Torque share: 0 without rotational stiffness; recompute 1: the torque at the given angles.
double Bushing_Calc_TrqSecSpring(tBushing *b, int recompute, const double r[3], const double w[3]);
// Both shares summed over every second bushing of an interleaved list (left, right, ...),
// starting at list[0], of total length n (0 or less: 0): the j-th visited takes its angles from
// chan[10 + 6j ..] and its displacements from chan[13 + 6j ..], its weights from the same
// places of w.
double Bushing_Calc_Parasitic(tBushing *const *list, int n, const double *chan, const double *w,
                              int recompute);
// The bushings of this thread as good as rigid for the probes of the rigid linkage (scale s:
// the translational springs s times stiffer, with the relaxed offsets l0 shrunk by it, so that
// each carries its force of the design position with its hardpoints together), or as they are
// again (scale 1). The rotational springs stay: a rigid linkage's joints turn.
void Bushing_SetRigid(double scale);
// l0 (given in the first body's axes by the start solution) into the bushing axes.
void Bushing_Trl02FrBush(tBushing *b);
// Elastic energy of the bushing's springs at its last evaluation [J]: of each translational
// spring at its deflection l0 - t (a characteristic's force integrated to it), of each
// rotational one at its angle with the constant torque Trq_KO (force Trq_KO - cT r).
double Bushing_Energy(const tBushing *b);
// An end's position, velocity and angular velocity from its body's motion.
void Bushing_Kinematic(tMBSMarker *end, const tMBSMotion *motion);
// Takes the bushing's lateral force Frc_2 y with lever a off a body load (force, then torque).
void Bushing_RemoveFrc2SteerRack_y(double load[6], const tBushing *b, const double a[3]);
// Declares "Bush<name>.Frc.x" .. and "Bush<name>.tx" .. under def's prefix.
void Bushing_DeclQuants(tDDefault *def, const char *name, tBushing *b);
// Writes the bushing's parameters and state to the log under title.
void Bushing_Log(const char *title, const tBushing *b);
// Frees the characteristics.
void Bushing_Delete(tBushing *b);

// ---- the printed model (start option) ----

// Rows of the printed model's tables: a body by its name, a vector or a marker's relative
// position by its label (printed as it stands, padded by the table), a bushing by its name.
struct tMBSLogBody {
    const tBdy *b;
    const char *name;
};
struct tMBSLogVec {
    const char *label;
    const double *v;
};
struct tMBSLogMarker {
    const char *label;
    const tMBSMarker *mk;
};
struct tMBSLogBush {
    const char *name;
    const tBushing *b;
};
// The title "<kind> Axle Model Parameters" and the section of the bodies.
void MBSLog_Bodies(const char *kind, const tMBSLogBody *rows, int n);
// The sections of the vectors from the centres of mass to the joints and of the force markers,
// their titles first.
void MBSLog_Joints(const tMBSLogVec *rows, int n);
void MBSLog_Markers(const tMBSLogMarker *rows, int n);
// Rows "<label> x y z m" without a title.
void MBSLog_Vecs(const tMBSLogVec *rows, int n);
void MBSLog_MarkerRows(const tMBSLogMarker *rows, int n);
// The section of the bushings, its title first.
void MBSLog_Bushes(const tMBSLogBush *rows, int n);
// Rows of bodies or bushings without a title.
void MBSLog_BodyRows(const tMBSLogBody *rows, int n);
void MBSLog_BushRows(const tMBSLogBush *rows, int n);
template <class tRow, int N>
constexpr int MBSLog_N(const tRow (&)[N])
{
    return N;
}
// A part of a table: its rows and their count (none by default).
template <class tRow>
struct tMBSLogPart {
    const tRow *rows = nullptr;
    int n = 0;
    constexpr tMBSLogPart() = default;
    template <int N>
    constexpr tMBSLogPart(const tRow (&r)[N]) : rows(r), n(N)
    {
    }
};
// A table's sections made of parts, one after the other (the title with the first).
void MBSLog_Bodies(const char *kind, std::initializer_list<tMBSLogPart<tMBSLogBody>> parts);
void MBSLog_Joints(std::initializer_list<tMBSLogPart<tMBSLogVec>> parts);
void MBSLog_Markers(std::initializer_list<tMBSLogPart<tMBSLogMarker>> parts);
void MBSLog_Bushes(std::initializer_list<tMBSLogPart<tMBSLogBush>> parts);

// ---- plungers ----

// "NomRadius", "RimRadius" (when absent: NomRadius - "NomWidth" * "AspectRatio"),
// "Radial.Stiffness" of the tire's parameters. 0, or -1 when a required key was missing
// (reported by the reader) or a value is refused by key, value and file: a radius or stiffness
// that is not a positive number, a rim radius not between 0 and the tire's.
int Plunger_GetTireParam(tPlunger *p, tInfo *tireInf);
// (wheel point, reference height zRef, vzRef) => Frc along z; not limited: a lifted wheel
// gives a negative force. 0.
int Plunger_Calc(tPlunger *p, const tMBSMarker *wheel);
// (wheel point, contact point and road normal) => Frc along the normal; keep 0 lets the
// reference state follow, incremental 1 counts the force from it. 0.
int Plunger_Calc3D(tPlunger *p, const tMBSMarker *wheel, const tMBSTireRef *ref, int keep,
                   int incremental);

// ---- sub-steps of the force-coupled axles ----
// The side interface's FrcCpl.TireRef must point at the tire's contact record (the 3-D form of
// oversampling_TireFrcs and qComp_Calc read it).

// The tire force of a sub-step into the carrier's applied force F (Fr0) at its tire point:
// SuspMBS_Plunger1D the plunger carries the vertical load (F z = 0), SuspMBS_Plunger3D the
// three-dimensional plunger gives the normal force.
void oversampling_TireFrcs(tSuspKnC_IF *sif, tPlunger *p, double F[3], const tMBSMarker *wheel,
                           int mode, int incremental, int keep);
// The wheel's compression coordinate qComp and its rate from the body motion, the contact
// point and the plunger; 1 (nothing computed) when FrcCpl.qCalc was 2, which becomes 1; else 0.
int qComp_Calc(tSuspKnC_IF *sif, const tMBSMotion *body, const tPlunger *p, double x, int flag);
// Advances the vehicle body's motion by dt and gives the axle's body (the point -offset of
// it) and the rotation; nothing before the simulation runs (StartSim and earlier). 0.
int oversampling_Vehicle(tMBSMotion *vhcl, tMBSMotion *axle, double Tr2Fr0[3][3],
                         const double offset[3], double dt);
// Advances position and angles by dt with weight b on the acceleration term.
void Integrate_AF(tMBSMotion *m, double dt, double b);
void Read_AF(tMBSMotion *dst, const tMBSMotion *src);
// (point r in body axes, body position, velocity, rotation, angular velocity) => the point's
// position and velocity in Fr0; the outputs may be inputs.
void Marker_Kin(double pos[3], double vel[3], const double r[3], const double bodyPos[3],
                const double bodyVel[3], const double Tr2Fr0[3][3], const double omega[3]);

// ---- geometry ----

// (points 1, 2 and their velocities) => length (signed as the z difference), rate and unit
// direction from 2 to 1; all 0 for equal points.
void Calc_GenFrcElem(double *len, double *rate, double dir[3], const double p1[3],
                     const double p2[3], const double v1[3], const double v2[3]);
// The stabilizer lever's angle (kept in s), its end coordinates L sin, L cos and its rate.
void Calc_StabiMBS(double *sinOut, double *cosOut, tMBSStabi *s);
// Replaces value by the mean of the ring buf after writing it there.
void SmoothInput(double *value, double *buf, tMBSSmooth *st);

// ---- map writers, masses, names ----

// The side's ten kinematic values into channels 0 .. 9 of cell (i, j, 0).
void Save_KinVec2MData(tMData *md, int i, int j, const tSuspKnC_IF *sif);
// Its first six minus ref into channels 0 .. 5.
void Save_ComVec2MData(tMData *md, int i, int j, const tSuspKnC_IF *sif, const double ref[6]);
// Share of a link's mass given to the carrier by its inclination a [rad]: 0.5 level, 1
// straight up, 0 straight down.
double Calc_MassDistribFacForAngle(double a);
// Adds fac times src's mass and inertia (at src's position) to dst.
void Bdy_AddRed(tBdy *dst, const tBdy *src, double fac);
// "<kind>.<axle>." of the suspension into out (size bytes), with the trailer's "Tr<n>." in
// front for a trailer's suspension.
void DeclQuants_Pre(char *out, int size, const char *kind, int suspNo);
