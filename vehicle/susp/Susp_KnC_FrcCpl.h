// The multibody axle kinds coupled to the body by forces (class 54, kind names ending in
// "_FrcCpl"): the body's motion at the axle's attachment frame comes in through the left side's
// interface, the axle integrates its bodies free in the inertial frame and hands back the load
// of its bushings on the body, the carriers' motion and the force-element axes. The McPherson
// kind "McPherson_FrcCpl" on the shared multibody frame (Susp_KnC_MBSFrame.h). Set-up at the
// test-run start; Calc allocates nothing.
#pragma once

#include "vehicle/records/SuspMcPhersonFrcCplRecords.h"
#include "vehicle/susp/Susp_KnC_McPherson.h"

struct tInfo;
struct tSuspKnC_CfgIF;
struct tSuspKnC_IF;

// Channels of a kinematic map point: the side's kinematic vector, its six bushings' angles and
// deflections (front and rear wishbone, bar mount, top mount, rod, link: r then t each), its
// spring and damper axes, the axle's load on the body, the 35 coordinates (left maps) or
// their rates (right maps), and the side's tire spring force.
enum {
    McPhFc_ChBush = 10,
    McPhFc_ChAxes = 46,
    McPhFc_ChLoad = 52,
    McPhFc_ChQ = 58,
    McPhFc_ChTire = 93,
    McPhFc_nChan = 94,
};

// (the axle's parameters, the left side's configuration) => the model at its start equilibrium
// with its maps and Jacobian, its quantities declared; NULL after a logged error.
tSuspMcPhFrcCpl *McPhFrcCpl_New(tInfo *inf, tSuspKnC_CfgIF *cfg);
// One cycle of both sides (L the main side, which carries the body's motion): 0, or -1 when
// the static solve of "Stat" failed.
int McPhFrcCpl_Calc(tSuspMcPhFrcCpl *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt);
// One sub-step of size h (0: a static evaluation); index counts from 0; last: the outputs.
void McPhFrcCpl_Calc_Step(tSuspMcPhFrcCpl *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h,
                          int last, int index);
// Frees what exists of m and m itself; NULL does nothing.
void McPhFrcCpl_Delete(tSuspMcPhFrcCpl *m);
// The twelve bushings in table order: front, rear wishbone, bar mount, top mount, rod, link,
// left and right interleaved.
void McPhFrcCpl_BushTable(tSuspMcPhFrcCpl *m, tBushing *table[12]);

// The animation message of the axle's design geometry (the rigid McPherson axle's message: id
// 40, 316 bytes, through McPherson_AnimPublish), and one side's 39 values of it. The
// publisher's result, -1 without one.
int McPhFrcCpl_CreateAnimMsg(const tSuspMcPhFrcCpl *m);
void McPhFrcCpl_AnimSide(const tSuspMcPhFrcCpl *m, int side, tMcPhersonAnimSide *out);

// Registers "McPherson_FrcCpl" (class 54).
int KnC_Register_McPherson_FrcCpl(void);

// ---- parts the other force-coupled kinds share ----

// The body's motion of the cycle from the main interface: switches to the tires' road contact
// when both are known, takes the wheels' compression from it, reads AF (a still body on the
// global frame at ref without "ForceCoupling"); AFValid drops back before the run.
void FrcCpl_ReadBody(tMBSMotion *AF, int *AFValid, int forceCoupling, const tPlunger plung[2],
                     const double ref[3], tSuspKnC_IF *L, tSuspKnC_IF *R);
// Adds a bushing's load on the body (its force and torque in Fr0 at its body end e2) to
// load[6]: force and torque about the body frame's origin, body axes.
void FrcCpl_AddBushLoad(double load[6], const tBushing *b, const tMBSMarker *e2,
                        const tMBSMotion *AF, const double ref[3]);
// The axle's load on the body (about the body frame's origin) to the reference point, on the
// main interface; the other side's slots zero, so that it reaches the body once.
void FrcCpl_PutLoad(tSuspKnC_IF *L, tSuspKnC_IF *R, const double ref[3], const double FrcSusp[3],
                    const double TrqSusp[3], double Frc_1[3], double Trq_1[3]);
// A point of Fr0 in the body frame (the frame whose origin AF's position is taken ref from).
void FrcCpl_ToBody(double r[3], const tMBSMotion *AF, const double ref[3], const double p[3]);
// A steering rod bushing's lateral force taken back out of load[6] (see FrcCpl_AddBushLoad):
// it goes into the rack's guidance, its moment with it.
void FrcCpl_RackGuidance(double load[6], const tBushing *b, const tMBSMarker *e2,
                         const tMBSMotion *AF, const double ref[3]);
// The steering rack's own load on the body, added to load[6] (see FrcCpl_AddBushLoad): the rack
// rides on the body, which carries its weight and the force that moves it with the body and
// along its travel.
void FrcCpl_AddRackLoad(double load[6], const tMcPhSteerRack *rack, const tMBSMotion *AF,
                        const double ref[3]);
// The rack's travel, rate and acceleration from the main interface; within the run its travel
// advanced to sub-step index of size h.
void FrcCpl_RackTravel(tMcPhSteerRack *rack, const tSuspKnC_IF *L, double h, int index);
// The vehicle's spring and damper on one side: their axes eSpring, eDamp and points pSpring,
// pDamp (body frame) as the body takes them, the points from the reference point ref.
void FrcCpl_ElementAxes(tSuspKnC_IF *sif, const double ref[3], const double eSpring[3],
                        const double eDamp[3], const double pSpring[3], const double pDamp[3]);
// One side's element lengths (spring, damper, buffer, bar lever) in the kinematic vector and,
// while the body's motion follows the run (afValid), their rates beside the wheel's.
void FrcCpl_ElementOutputs(tSuspKnC_IF *o, double lSpring, double lDamp, double lBuf,
                           double lStabi, double springRate, double dampRate, double stabiRate,
                           int afValid);
// The spring forces (the vehicle's sign) at the lengths lSpring (left, right) and the bar's
// torque on its twist at the levers' deflections: in the run the vehicle's (FrcSpring of the
// interfaces, the main side's FrcStabi), before it, and in the run's static solves (stat 1),
// the force elements asked at these lengths: the vehicle's have no forces yet, or the forces of
// the cycle before, which would hold the wheel at no length. 1 in the run (the dampers' forces
// are the vehicle's), 0 before it (they keep what they had).
int FrcCpl_SpringAndBar(int suspNo, const tSuspKnC_IF *L, const tSuspKnC_IF *R,
                        const double lSpring[2], const double stabiDisp[2], double stabiArm,
                        int stat, double fSpring[2], double *trqY);
// Both plungers' tire parameters from the configuration (left, right); -1 after a logged error
// naming the kind and the suspension module of a side without them.
int FrcCpl_ReadTires(tPlunger plung[2], const tSuspKnC_CfgIF *cfg, const char *kind, int suspNo);
// Both sides' wheel bodies from the configuration, their centres moved from the body frame's
// origin by the reference point ref; -1 after a logged error for a side without one.
int FrcCpl_TakeWheels(tMBSSide side[2], const tSuspKnC_CfgIF *cfg, const double ref[3],
                      const char *kind, int suspNo);
// The body at rest with its attachment frame on the global one, its origin at ref.
void FrcCpl_BodyAtRest(tMBSMotion *AF, const double ref[3]);
// The axle's "CalcMode" (MBSFrame_CalcModeOf), or -1 after a logged error naming the axle
// ("McPherson", "Double Wishbone", "FourLink") where it is "Map": no force-coupled kind runs
// from its maps alone.
int FrcCpl_CalcMode(tInfo *inf, const char *axle);
// The tire coupling "Oversampling_TireFrcs" into mode: 1 for "rel" (the tire's own load plus the
// plunger's change), 0 for "abs"; another value would run another tire coupling than the one
// intended: -1 after a logged error.
int FrcCpl_ReadTireCoupling(tInfo *inf, int *mode);
// The bar mounts' stiffness "StabiBar.ForceCoupling.c" and damping "StabiBar.ForceCoupling.k"
// along the bar's axes (2e6 N/m and 2e3 N s/m each unless given); -1 after a logged error (a
// value that is no number or below 0 named by key and file).
int FrcCpl_ReadBarMount(tInfo *inf, double c[3], double k[3]);
// The bar mount of one side: at the mount point, the bar's axes, linear springs and dampers.
void FrcCpl_BarMount(tBushing *b, const double pos[3], const double c[3], const double k[3]);
// A bar half's design angle and signed length (its x at the design, so that the deflection has
// the sign of the rigid axle's) from its lever at the design position.
void FrcCpl_BarDesign(tMBSStabi *st, const double lever[3]);
// What the axle adds to the vehicle's mass, into the configuration (OwnBodies): its bodies
// together (the kind's *_BodiesTotal at the design) and its rack when it has one (NULL: none),
// which rides on the body at Vhcl2StrRack - ref and loads it with its weight.
void FrcCpl_TellBodies(tSuspKnC_CfgIF *cfg, const tBdy &bodies, const tMcPhSteerRack *rack,
                       const double ref[3]);
// A bushing with its two ends, the end whose body carries its axes first.
struct tFrcCplBushRef {
    tBushing *b;
    const tMBSMarker *e1;
    const tMBSMarker *e2;
};
// A bushing whose relaxed offset (body axes) three start unknowns give: their indices. Parts may
// share one: the two bushings of a wishbone their x offset, and the bar mounts their y offset,
// without which nothing balances the bar's lateral residual and the last column of the start
// Jacobian would be empty, so that no start could ever be found.
struct tFrcCplStartPart {
    tBushing *b;
    int ix, iy, iz;
};
// The start unknowns v into the plungers' offsets (v[0], v[1]) and the n parts' relaxed
// offsets, each then turned into its bushing's axes.
void FrcCpl_ApplyStart(tPlunger plung[2], const tFrcCplStartPart *parts, int n, const double *v);
// A bar half's lever: deflection and arm from its design angle and length in st.
void FrcCpl_StabiLever(tMBSStabi *st, double *disp, double *arm, const tMcPhFcBarHalf *b);
// One side's wheel outputs from the multibody state: the kinematic vector's travel and angles,
// the carrier's motion block, and while AF follows the run the motion against the body.
void FrcCpl_WheelOutputs(tSuspKnC_IF *o, const tMBSSide *sd, const tMcPhFcWheel *w,
                         const tMBSMotion *AF, int afValid);
// One side's carrier motion from the kinematic values of a map point (design at the body's
// design centre design[3], body frame): the carrier follows the body.
void FrcCpl_WheelFromMap(tSuspKnC_IF *o, const tMBSMotion *AF, const double design[3],
                         const double ref[3], const double *val);
// A carrier's map coordinates (design frame) carried into Fr0 by the body's motion: its start
// point, translation, rate, angles z, x, y and their rates.
void FrcCpl_SeedCarrier(const tMBSMotion *AF, const double ref[3], const double Vhcl2Carrier[3],
                        double WCStart[3], double t[3], double v[3], double r_zxy[3],
                        double rv_zxy[3]);
